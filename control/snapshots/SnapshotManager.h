#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlistValue.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioDevice;

// One snapshot template of the templates description.
struct SnapshotThumbnailInfo {
    std::string title;
    std::string description;
    std::string imageName;
    std::string snapshotPath;  // relative to the templates folder
    std::string facetKey;      // the template key of the system it was made for
    bool operator==(const SnapshotThumbnailInfo&) const = default;
};

// The three answers of the save offer.
enum class saveDialogResult { Save, DontSave, Cancel };

// Knows which snapshot is open: names the session after its file, follows whether the windows or
// the device state moved away from it, saves and re-saves it, loads a file or a template after the
// plug-in has accepted it for the connected system, recalls it onto the windows and the device,
// and offers to save before anything replaces a changed session. Main thread only. The operations
// the application calls are virtual, so that its tests can stand a recording manager in.
//
// The snapshot dictionary maps "ModelSnapshotData" to the device state exactly as the plug-in
// gives it, "GUISettingsData" to the GUI settings dictionary, and keeps any other entry a loaded
// file brought. The device is the parent device of the first entry of `audioDevices`.
class SnapshotManager : public std::enable_shared_from_this<SnapshotManager> {
public:
    // Reads the templates description of `templatesFolder` (default: the application's
    // "SnapshotTemplates" resource folder).
    explicit SnapshotManager(std::optional<std::filesystem::path> templatesFolder = std::nullopt);
    virtual ~SnapshotManager() = default;

    bool isSnapshotDirty = false;
    bool isGUISnapshotDirty = false;
    bool isModelSnapshotDirty = false;
    bool isInTemplateMode = false;
    platform::PlistDictionary masterDictionary;
    const std::string masterDictkey = "masterDictionary";
    const std::string modelDictKey = "ModelSnapshotData";
    platform::PlistDictionary guiDictionary;
    const std::string guiDictKey = "GUISettingsData";
    bool readingSnapshotElement = false;
    bool readingSnapshotInfo = false;
    SnapshotThumbnailInfo curThumbnailInfo;
    std::vector<SnapshotThumbnailInfo> thumbnailInfo;
    std::optional<std::string> sessionName;
    bool launchedFromSnapshot = false;
    std::optional<std::filesystem::path> currentSnapshotPath;

    // ---- Templates ------------------------------------------------------------------------------
    // Reads the templates description again into `thumbnailInfo` (emptied first). An entry that
    // lacks an attribute is skipped; a missing or unreadable description leaves the list empty.
    void getSnapshotThumbnailInfoFromXML();
    // Reads one description document (the parser's work); answers whether it was read to its end.
    bool readTemplatesDescription(const std::string& xml);
    const std::filesystem::path& templatesFolder() const { return templatesFolder_; }
    // The file of a template entry's path.
    std::filesystem::path templateURL(const std::string& snapshotPath) const;
    // Loads a template by its path inside the templates folder.
    void loadTemplate(const std::string& snapshotPath);

    // ---- Small operations -----------------------------------------------------------------------
    bool isInSnapshotMode() const { return sessionName.has_value(); }
    void exitSnapshotMode() { sessionName.reset(); }
    bool isSnapshotLoaded() const { return currentSnapshotPath.has_value(); }
    void unloadSnapshot() { currentSnapshotPath.reset(); }
    void templateMode(bool on);
    void setSnapshotDirty() { isSnapshotDirty = isGUISnapshotDirty || isModelSnapshotDirty; }

    // ---- Saving ---------------------------------------------------------------------------------
    // File > Save: re-saves the session's file; asks for a file when there is no session, its
    // file is gone or it is a template.
    virtual void saveSnapshot();
    void saveSnapshotAs();
    // Saves to `url` and makes it the session's file. Answers whether the file was written; a
    // failure is shown and changes neither the session nor its flags.
    virtual bool saveSnapshotToFile(const std::filesystem::path& url);
    // Re-saves the session's file; answers whether it was written.
    bool resaveCurrentSnapshot();
    // Whether File > Save may write the session's file again: there is one, it still exists and
    // it is no template.
    bool canResaveCurrentSnapshot() const;
    // Offers to save a changed session. True: the caller must not go on (the user cancelled, or
    // chose Save and the session was not saved).
    virtual bool offerSaveSnapshot();
    void openSnapshot();

    // ---- Loading --------------------------------------------------------------------------------
    // Loads a snapshot file or template after testing it against the connected units. A file that
    // cannot be read or does not fit the units gets an alert naming it and saying what is wrong.
    // True when the snapshot was recalled; false when nothing changed (no units, a file that
    // cannot be used, a question the user cancelled).
    virtual bool loadSnapshotFromFile(const std::filesystem::path& url, bool isTemplate);
    void recallSnapshot();
    bool isSnapshotCompatible(const platform::PlistDictionary& snapshot);
    bool isLoadedSnapshotCompatible() { return isSnapshotCompatible(masterDictionary); }

    // ---- GUI settings and the persisted copy ----------------------------------------------------
    virtual void storeGUIInfo(bool unused = false);
    // Reads the device state again and, unless `keepStored`, stores it as the model data.
    void storePersistentStorageInfo(bool keepStored);
    void storeSnapshotInfoForSaving(bool keepStored);
    // Stores the GUI settings, then the snapshot dictionary in user defaults.
    void saveCurrentGUIState();

    // ---- Dirty tracking -------------------------------------------------------------------------
    virtual void populate();
    void syncModelDirtyState();
    virtual void checkDirtyGUISnapshot();

    // The device whose snapshot properties are used; none while the device list is empty.
    static std::shared_ptr<AudioDevice> snapshotDevice();
    // The default templates folder of the application's resources.
    static std::filesystem::path defaultTemplatesFolder();

private:
    ChangeSubscriptions populated_;  // what one filling registers, let go of at the next
    // Reads the device state; stores it unless `keepStored`. Answers what was read.
    std::optional<platform::PlistDictionary> refreshModelData(bool keepStored);
    bool writeMasterDictionary(const std::filesystem::path& url);
    bool isTemplatePath(const std::filesystem::path& path) const;
    void addTitleMark();
    void removeTitleMark();
    void setTitles(const std::string& text);
    void showSaveFailure(const std::string& reason);
    void showUnreadableFile(const std::filesystem::path& url, std::string why);
    void startElement(const std::string& name, const std::map<std::string, std::string>& attributes);
    void endElement(const std::string& name);

    std::filesystem::path templatesFolder_;
};

// The one manager of the application, made on first use.
std::shared_ptr<SnapshotManager> snapshotManager();
// Replaces it (tests; nullptr makes a new one on next use).
void setSnapshotManager(std::shared_ptr<SnapshotManager> manager);

}  // namespace zelmar
