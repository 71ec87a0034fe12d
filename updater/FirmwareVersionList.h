#pragma once

#include <optional>
#include <string>
#include <vector>

#include "updater/UpdaterTypes.h"
#include "platform/foundation/PlistValue.h"

namespace updater {

// The version list "FacetsUpdateVersionInfo" that ships with the updater: per model and per kind
// of part the version carried, its force flag and the image file. It is read afresh on every
// query; nothing is cached.
class FirmwareVersionList {
public:
    static constexpr const char* kResourceName = "FacetsUpdateVersionInfo";
    static constexpr const char* kResourceType = "plist";

    // Reads the list. Absent (with a reason) when the file is missing, cannot be decoded, or its
    // root is not a dictionary.
    static std::optional<platform::PlistValue> load(std::string* error = nullptr);

    // "FacetA", "FacetB", "FacetC" or "Chorale".
    static std::string modelKey(FacetsModel model);
    // "PSoC", "FPGA", "Resource"; nothing for Hardware, which has no entry.
    static std::optional<std::string> partKey(FacetFirmwareType type);

    // The part entry of a model in a loaded list, or nullptr.
    static const platform::PlistValue* partEntry(const platform::PlistValue& list, FacetsModel model,
                                                 FacetFirmwareType type);
    // A fresh read of the list, then the part entry (copied out).
    static std::optional<platform::PlistValue> readPartEntry(FacetsModel model, FacetFirmwareType type);

    // The entry's "version": three hexadecimal texts, a missing one counting 0. Absent when there is
    // no such dictionary of texts, or when a text is not a hexadecimal number of 0 to FF.
    static std::optional<ZelmarVersionInfo> versionFromFileVersionDict(const platform::PlistValue* entry);
    // The entry's "force" when it is a Boolean, else false.
    static bool isForcedFromFile(const platform::PlistValue* entry);
    // The entry's "filename" when it is a text.
    static std::optional<std::string> fileNameFromEntry(const platform::PlistValue* entry);

    // Checks what an update of a unit of this model will need: the list itself, and for each of
    // the given kinds an entry whose version is well formed and whose image file exists and can
    // be sent (imageProblem).
    // Answers the problems found, in words for the user; empty when all is well.
    static std::vector<std::string> problemsFor(FacetsModel model, const std::vector<FacetFirmwareType>& types);
    // Of those, the images that are named and there but cannot be sent: unreadable, too large, or
    // (PSoC) with lines a unit cannot take. Checked before an update tells the unit anything.
    static std::vector<std::string> imageProblemsFor(FacetsModel model, const std::vector<FacetFirmwareType>& types);
    // Why the image file at `path` cannot be sent as a part of this type ("cannot be read: ...",
    // "cannot be sent: it ..."); none when it can.
    static std::optional<std::string> imageProblem(const std::string& path, FacetFirmwareType type);
};

// "name.type" split at its full stops: the first piece and the second. Absent without a full stop.
std::optional<std::pair<std::string, std::string>> splitResourceFileName(const std::string& fileName);

}  // namespace updater
