/*
 * Answers questions about the version list, a property list keyed by model and then by part, whose
 * entries hold a version, a force flag and an image file name. Loading checks that the top level
 * is a dictionary, partEntry walks down to one part, and small readers take single values out of
 * that entry. Two further methods use the same steps to collect problems as text instead of
 * stopping at the first. The list is loaded anew for each question, so callers hold no shared
 * state.
 */
#include "updater/FirmwareVersionList.h"

#include <cctype>

#include "updater/FirmwareImageReading.h"
#include "updater/UpdaterBundle.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/PropertyListSerialization.h"

namespace updater {

using platform::PlistValue;

namespace {

// Reads one to eight hexadecimal digits, without a prefix, as a value up to 0xFF: "1F" gives 31
// and "0001" gives 1, but "100" is refused.
std::optional<uint8_t> parseHexByte(const std::string& text) {
    if (text.empty() || text.size() > 8) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isxdigit(u)) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(std::isdigit(u) ? u - '0' : std::toupper(u) - 'A' + 10);
        // Testing inside the loop keeps `value` small enough that the multiplication cannot
        // overflow.
        if (value > 0xFF) return std::nullopt;
    }
    return static_cast<uint8_t>(value);
}

}  // namespace

// A returned value is a dictionary, which partEntry relies on. On failure the result is absent and
// `error`, if given, receives a message that can stand by itself.
std::optional<PlistValue> FirmwareVersionList::load(std::string* error) {
    auto fail = [&](std::string why) -> std::optional<PlistValue> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    auto path = UpdaterBundle::pathForResource(kResourceName, kResourceType);
    if (!path) return fail("the version list FacetsUpdateVersionInfo.plist is missing");
    std::string why;
    auto bytes = platform::readFile(*path, &why);
    if (!bytes) return fail("the version list cannot be read: " + why);
    auto value = platform::PropertyListSerialization::valueFromData(*bytes, &why);
    if (!value) return fail("the version list " + *path + " is malformed: " + why);
    if (!value->isDictionary()) return fail("the version list " + *path + " is not a dictionary");
    return value;
}

std::string FirmwareVersionList::modelKey(FacetsModel model) { return std::string(modelInfo(model).updaterName); }

std::optional<std::string> FirmwareVersionList::partKey(FacetFirmwareType type) {
    switch (type) {
        case FacetFirmwareType::PSoC: return "PSoC";
        case FacetFirmwareType::FPGA: return "FPGA";
        case FacetFirmwareType::Resource: return "Resource";
        // Hardware has no entry in the list. Callers take the missing key as a sign to skip the
        // part, not as a problem.
        case FacetFirmwareType::Hardware: return std::nullopt;
    }
    return std::nullopt;
}

// The pointer returned points into `list` and is valid only while that list lives. A missing entry
// and one that is not a dictionary both give null.
const PlistValue* FirmwareVersionList::partEntry(const PlistValue& list, FacetsModel model, FacetFirmwareType type) {
    auto part = partKey(type);
    if (!part) return nullptr;
    const PlistValue* modelEntry = list.get(modelKey(model));
    if (modelEntry == nullptr || !modelEntry->isDictionary()) return nullptr;
    const PlistValue* entry = modelEntry->get(*part);
    if (entry == nullptr || !entry->isDictionary()) return nullptr;
    return entry;
}

std::optional<PlistValue> FirmwareVersionList::readPartEntry(FacetsModel model, FacetFirmwareType type) {
    // Testing the key first spares loading the file for a part that can have no entry.
    if (!partKey(type)) return std::nullopt;
    auto list = load();
    if (!list) return std::nullopt;
    const PlistValue* entry = partEntry(*list, model, type);
    if (entry == nullptr) return std::nullopt;
    // Returns a copy, because the entry belongs to the local `list`, which is gone after the
    // return.
    return *entry;
}

// Each field is hexadecimal text, so a minor of "10" means 16. A field that is missing keeps the
// value a new ZelmarVersionInfo has, while one that cannot be parsed makes the whole version
// absent.
std::optional<ZelmarVersionInfo> FirmwareVersionList::versionFromFileVersionDict(const PlistValue* entry) {
    if (entry == nullptr) return std::nullopt;
    const PlistValue* version = entry->get("version");
    if (version == nullptr || !version->isDictionary()) return std::nullopt;
    // One value that is not a string, under whatever key, rejects the version. This is also what
    // allows the parsing below to dereference string() unchecked.
    for (const auto& [key, value] : *version->dictionary()) {
        if (!value.isString()) return std::nullopt;
    }
    ZelmarVersionInfo info;
    const std::pair<const char*, uint8_t*> fields[] = {{"major", &info.major}, {"minor", &info.minor},
                                                       {"build", &info.build}};
    for (const auto& [key, field] : fields) {
        const PlistValue* text = version->get(key);
        if (text == nullptr) continue;
        auto parsed = parseHexByte(*text->string());
        if (!parsed) return std::nullopt;
        *field = *parsed;
    }
    return info;
}

bool FirmwareVersionList::isForcedFromFile(const PlistValue* entry) {
    if (entry == nullptr) return false;
    const PlistValue* force = entry->get("force");
    // A missing flag, or one that gives no boolean, counts as not forced.
    return force != nullptr && force->boolean().value_or(false);
}

std::optional<std::string> FirmwareVersionList::fileNameFromEntry(const PlistValue* entry) {
    if (entry == nullptr) return std::nullopt;
    const PlistValue* name = entry->get("filename");
    if (name == nullptr || !name->isString()) return std::nullopt;
    return *name->string();
}

// Collects what would hinder an update, going on to the next part after each finding, so one call
// can report several problems. A result without elements means none was found for the given parts.
std::vector<std::string> FirmwareVersionList::problemsFor(FacetsModel model,
                                                          const std::vector<FacetFirmwareType>& types) {
    std::string why;
    auto list = load(&why);
    // Without a list no part can be examined, so its own problem is the only one returned.
    if (!list) return {why};
    std::vector<std::string> problems;
    const std::string modelName = modelKey(model);
    for (FacetFirmwareType type : types) {
        auto part = partKey(type);
        if (!part) continue;
        const PlistValue* entry = partEntry(*list, model, type);
        const std::string where = modelName + " " + *part;
        if (entry == nullptr) {
            problems.push_back("the version list has no entry for " + where);
            continue;
        }
        // A version problem does not skip the rest: the image file of the same part is still
        // checked, and both problems can be reported.
        if (const PlistValue* version = entry->get("version"); version == nullptr || !version->isDictionary())
            problems.push_back("the version list has no version for " + where);
        else if (!versionFromFileVersionDict(entry))
            problems.push_back("the version of " + where + " in the version list is not three hexadecimal texts");
        auto fileName = fileNameFromEntry(entry);
        if (!fileName) {
            problems.push_back("the version list names no image file for " + where);
            continue;
        }
        auto pieces = splitResourceFileName(*fileName);
        // A file name without a dot cannot be split and is reported as a missing file.
        const auto path = pieces ? UpdaterBundle::pathForResource(pieces->first, pieces->second) : std::nullopt;
        if (!path) {
            problems.push_back("the image file " + *fileName + " for " + where + " is missing");
            continue;
        }
        if (auto problem = imageProblem(*path, type)) problems.push_back("the image file " + *fileName + " for " + where + " " + *problem);
    }
    return problems;
}

// Returns a phrase that the callers put after the file name and part. Images other than PSoC are
// only tested for being readable; a PSoC image must also split into lines that can be sent.
std::optional<std::string> FirmwareVersionList::imageProblem(const std::string& path, FacetFirmwareType type) {
    // Read as the transfer reads it; a PSoC image goes line by line, one packet each.
    std::string why;
    auto bytes = platform::readFile(path, &why);
    if (!bytes) return "cannot be read: " + why;
    if (type == FacetFirmwareType::PSoC && !psocImageLines(*bytes, &why)) return "cannot be sent: it " + why;
    return std::nullopt;
}

// Reports only on image files that are found. A missing list, entry, file name or file is passed
// over in silence here, whereas problemsFor names each of them.
std::vector<std::string> FirmwareVersionList::imageProblemsFor(FacetsModel model, const std::vector<FacetFirmwareType>& types) {
    std::vector<std::string> problems;
    auto list = load();
    if (!list) return problems;
    for (FacetFirmwareType type : types) {
        auto part = partKey(type);
        const PlistValue* entry = part ? partEntry(*list, model, type) : nullptr;
        // Each step gives nothing when the one before it did, so a path at the end proves that
        // `part` and `fileName` hold values for the message below.
        auto fileName = entry ? fileNameFromEntry(entry) : std::nullopt;
        auto pieces = fileName ? splitResourceFileName(*fileName) : std::nullopt;
        const auto path = pieces ? UpdaterBundle::pathForResource(pieces->first, pieces->second) : std::nullopt;
        if (!path) continue;
        if (auto problem = imageProblem(*path, type))
            problems.push_back("the image file " + *fileName + " for " + modelKey(model) + " " + *part + " " + *problem);
    }
    return problems;
}

// Splits at the first dot and ends the type at the second, if there is one: "main.bin" gives
// "main" and "bin", and "main.a.bin" gives "main" and "a". A name without a dot gives nothing, but
// either piece may be empty.
std::optional<std::pair<std::string, std::string>> splitResourceFileName(const std::string& fileName) {
    const auto first = fileName.find('.');
    if (first == std::string::npos) return std::nullopt;
    const auto second = fileName.find('.', first + 1);
    std::string type = fileName.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    return std::make_pair(fileName.substr(0, first), std::move(type));
}

}  // namespace updater
