/*
 * Keeps the current snapshot session: its file, its dictionary with a model part and a GUI part,
 * and whether it differs from the present state. Saving gathers device state and window state into
 * masterDictionary and then writes it; loading checks a file completely before replacing that
 * dictionary and recalling it. Two flags, one for the GUI and one for the model, combine into
 * isSnapshotDirty and a star in the window title. Template descriptions are read from XML at
 * construction, and a template loads like a file but is not saved back over itself. populate must
 * run before device changes reach the flags.
 */
#include "control/snapshots/SnapshotManager.h"

#include <cctype>
#include <iostream>
#include <system_error>

#include "control/access/AudioDevices.h"
#include "control/snapshots/SnapshotFile.h"
#include "control/snapshots/SnapshotHost.h"
#include "control/snapshots/SnapshotPanels.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/CoreAudioBoolProperty.h"
#include "device-model/CoreAudioDictionaryProperty.h"
#include "platform/appkit/Alert.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/XmlReader.h"

namespace zelmar {

namespace fs = std::filesystem;
using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

namespace {

// The resave guard of the original template location, kept beside the test of our own folder.
constexpr const char* kTemplateFolderMark = "/Zelmar/Snapshot Templates";

// Returns the position of the pressed button in `buttons`, counted from 0, so callers depend on
// the order of the titles they pass. With "Save", "Cancel", "Don't Save", pressing Cancel gives 1.
long runWarning(const std::string& message, const std::string& info, std::initializer_list<const char*> buttons) {
    appkit::Alert alert;
    alert.messageText = message;
    alert.informativeText = info;
    alert.alertStyle = appkit::AlertStyle::Warning;
    for (const char* b : buttons) alert.addButtonWithTitle(b);
    return alert.runModal() - appkit::ModalResponse::FirstButton;
}

// The error-code form of exists does not throw on a file system error; such a path then counts as
// not existing.
bool fileExists(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

// A file as alerts name it: its whole path in typographic quotes.
std::string quotedPath(const fs::path& url) { return "\u201c" + url.string() + "\u201d"; }

// The session name of a file: its last component without the extension.
std::string sessionNameOf(const fs::path& url) { return url.stem().string(); }

}  // namespace

// A folder that is given but empty is kept as it is and does not fall back to the default, which
// gives a manager without templates.
SnapshotManager::SnapshotManager(std::optional<fs::path> templatesFolder)
    : templatesFolder_(templatesFolder ? *templatesFolder : defaultTemplatesFolder()) {
    getSnapshotThumbnailInfoFromXML();
}

// The folder is found through the description file inside it. Without that resource the path is
// empty, which the template code takes to mean that there are no templates.
fs::path SnapshotManager::defaultTemplatesFolder() {
    if (auto doc = platform::Bundle::main().pathForResource("SnapshotThumbnailsDoc", "xml", "control/SnapshotTemplates"))
        return doc->parent_path();
    return {};
}

// The device whose state a snapshot holds. When the first entry is a sub-device, its parent is
// used instead. Callers check the result for null even after they have found the list not empty.
std::shared_ptr<AudioDevice> SnapshotManager::snapshotDevice() {
    if (audioDevices.empty()) return nullptr;
    auto first = audioDevices.front();
    if (auto unit = std::dynamic_pointer_cast<AudioSubDevice>(first)) return unit->parentDevice();
    return first;
}

// ---- Templates ---------------------------------------------------------------------------------

void SnapshotManager::getSnapshotThumbnailInfoFromXML() {
    // The parse state is reset along with the list, because a description that broke off inside a
    // block leaves the flags set, and a second reading would start as if still in that block.
    thumbnailInfo.clear();
    readingSnapshotElement = false;
    readingSnapshotInfo = false;
    curThumbnailInfo = {};
    if (templatesFolder_.empty()) return;
    std::string why;
    auto bytes = platform::readFile(templatesFolder_ / "SnapshotThumbnailsDoc.xml", &why, 4u << 20);
    if (!bytes) {
        std::cerr << "snapshot templates: " << why << std::endl;
        return;
    }
    readTemplatesDescription(std::string(bytes->begin(), bytes->end()));
}

// Entries join thumbnailInfo while the parser runs, so those read before an error stay in the list
// although the answer is false. The list is not cleared here; getSnapshotThumbnailInfoFromXML does
// that first.
bool SnapshotManager::readTemplatesDescription(const std::string& xml) {
    platform::XmlReader parser;
    parser.onStartElement = [this](const std::string& name, const platform::XmlReader::Attributes& a) {
        startElement(name, a);
    };
    parser.onEndElement = [this](const std::string& name) { endElement(name); };
    std::string why;
    const bool whole = parser.parse(xml, &why);
    if (!whole) std::cerr << "snapshot templates description: " << why << std::endl;
    return whole;
}

// The key of a block stays in curThumbnailInfo while its entries overwrite the other four fields,
// and a copy is stored for each complete entry. A block with FacetKey "A" and two complete entries
// thus gives two records, both with key "A".
void SnapshotManager::startElement(const std::string& name, const std::map<std::string, std::string>& attributes) {
    auto attribute = [&](const char* key) -> const std::string* {
        auto it = attributes.find(key);
        return it == attributes.end() ? nullptr : &it->second;
    };
    if (name == "SNAPSHOTELEMENT") {
        // A block without its key cannot be matched to a system: its entries are skipped.
        const std::string* key = attribute("FacetKey");
        readingSnapshotElement = key != nullptr;
        curThumbnailInfo.facetKey = key ? *key : "";
    } else if (name == "SNAPSHOTINFO" && readingSnapshotElement) {
        readingSnapshotInfo = true;
    }
    if (!readingSnapshotInfo || name != "SNAPSHOTINFO") return;
    const std::string* title = attribute("title");
    const std::string* description = attribute("description");
    const std::string* imageName = attribute("imageName");
    const std::string* path = attribute("snapshotFilePath");
    // An entry lacking one of the four attributes is dropped whole, so a stored record has no
    // fields left over from the entry before it. An attribute that is present but empty is
    // accepted.
    if (!title || !description || !imageName || !path) return;
    curThumbnailInfo.title = *title;
    curThumbnailInfo.description = *description;
    curThumbnailInfo.imageName = *imageName;
    curThumbnailInfo.snapshotPath = *path;
    thumbnailInfo.push_back(curThumbnailInfo);
}

// Ending the block here keeps a later entry that stands outside a block from being stored under
// the previous key.
void SnapshotManager::endElement(const std::string& name) {
    if (name == "SNAPSHOTINFO") readingSnapshotInfo = false;
    else if (name == "SNAPSHOTELEMENT") readingSnapshotElement = false;
}

// Joined as text because the path operator drops the left side when the right side is absolute. A
// snapshotPath of "/A.zmr" gives the folder followed by "//A.zmr", not the root-level "/A.zmr".
fs::path SnapshotManager::templateURL(const std::string& snapshotPath) const {
    return fs::path(templatesFolder_.string() + "/" + snapshotPath);
}

// Passing true sets the template mode on success, which makes canResaveCurrentSnapshot false, so
// the next Save asks for a file.
void SnapshotManager::loadTemplate(const std::string& snapshotPath) {
    loadSnapshotFromFile(templateURL(snapshotPath), true);
}

// ---- Small operations --------------------------------------------------------------------------

void SnapshotManager::templateMode(bool on) {
    isInTemplateMode = on;
    // A template session saves through the save panel: Save stays available.
    setSaveMenuItemEnabled(true);
}

void SnapshotManager::setTitles(const std::string& text) {
    if (auto* host = snapshotHost()) host->setWindowTitles(text);
}

void SnapshotManager::addTitleMark() {
    auto* host = snapshotHost();
    if (!host) return;
    const std::string title = host->mainWindowTitle();
    // The dirty checks call this again while the state stays dirty; looking for the star first
    // keeps a second one from being added.
    if (title.find('*') != std::string::npos) return;
    host->setWindowTitles(title + "*");
}

void SnapshotManager::removeTitleMark() {
    auto* host = snapshotHost();
    if (!host) return;
    std::string title = host->mainWindowTitle();
    std::erase(title, '*');
    host->setWindowTitles(title);
}

void SnapshotManager::showSaveFailure(const std::string& reason) {
    runWarning("The snapshot could not be saved.", reason, {"OK"});
}

// ---- GUI settings and model data ---------------------------------------------------------------

void SnapshotManager::storeGUIInfo(bool) {
    // Without a host there is nothing to read, and both dictionaries keep the GUI settings they
    // had.
    auto* host = snapshotHost();
    if (!host) return;
    const SnapshotGUIState s = readGUIState(*host);
    PlistArray mixers;
    for (bool shown : s.mixersVisible) mixers.emplace_back(shown);
    auto& g = guiDictionary;
    g.set("mixersVisible", mixers);
    g.set("mixerScrollPointX", s.mixerScrollPoint.x);
    g.set("mixerScrollPointY", s.mixerScrollPoint.y);
    g.set("IOScrollPointX", s.ioScrollPoint.x);
    g.set("IOScrollPointY", s.ioScrollPoint.y);
    g.set("essentialsVisible", s.essentials.visible);
    g.set("essentialsHorizontal", s.essentialsHorizontal);
    g.set("essentialsFrame", s.essentials.frame);
    g.set("essentialsKey", s.essentials.key);
    g.set("essentialsScrollPointX", s.essentialsScrollPoint.x);
    g.set("essentialsScrollPointY", s.essentialsScrollPoint.y);
    // The level itself is not kept, just whether it differs from 0.
    g.set("essentialsOnTop", s.essentials.level != 0);
    g.set("helpVisible", s.help.visible);
    g.set("helpFrame", s.help.frame);
    g.set("helpKey", s.help.key);
    g.set("remoteVisible", s.remote.visible);
    g.set("remoteFrame", s.remote.frame);
    g.set("remoteKey", s.remote.key);
    g.set("primaryVisible", s.primary.visible);
    g.set("primaryFrame", s.primary.frame);
    g.set("primaryKey", s.primary.key);
    // These three hold hidden states, whatever their names say: files already written carry them so.
    g.set("systemSidebarVisible", s.systemSidebarHidden);
    g.set("deviceSidebarVisible", s.deviceSidebarHidden);
    g.set("mixerViewActive", s.outputViewHidden);
    // guiDictionary is what checkDirtyGUISnapshot compares the windows with, while
    // masterDictionary is what gets written. Copying one into the other here keeps the saved
    // settings and the comparison in step.
    masterDictionary.set(guiDictKey, guiDictionary);
}

// Answers the present device state, or nothing without a device or a value, in which case the
// stored model entry is left alone. With keepStored the state is still read and returned but not
// put into masterDictionary.
std::optional<PlistDictionary> SnapshotManager::refreshModelData(bool keepStored) {
    auto device = snapshotDevice();
    if (!device) return std::nullopt;
    auto state = device->snapShot()->value();
    if (state && !keepStored) masterDictionary.set(modelDictKey, *state);
    return state;
}

void SnapshotManager::storePersistentStorageInfo(bool keepStored) {
    if (audioDevices.empty()) return;
    refreshModelData(keepStored);
}

// Unlike the file saves, this goes on when the device state cannot be read: the earlier model
// entry stays and the GUI part is still refreshed.
void SnapshotManager::storeSnapshotInfoForSaving(bool keepStored) {
    storePersistentStorageInfo(keepStored);
    storeGUIInfo();
}

void SnapshotManager::saveCurrentGUIState() {
    if (audioDevices.empty()) return;
    storeGUIInfo();
    // The whole dictionary goes into the defaults, but just its GUI part is fresh: the model entry
    // is the one last stored or loaded.
    platform::UserDefaults::standard().set(masterDictkey, masterDictionary);
}

// ---- Saving ------------------------------------------------------------------------------------

bool SnapshotManager::isTemplatePath(const fs::path& path) const {
    const std::string text = path.string();
    if (text.find(kTemplateFolderMark) != std::string::npos) return true;
    if (templatesFolder_.empty()) return false;
    // The closing slash makes this match whole folder names: with the folder "/a/T", the file
    // "/a/T/x.zmr" is a template and "/a/T2/x.zmr" is not. Both sides are normalized as text, so
    // "/a/b/../T/x.zmr" matches too, but symbolic links are not followed.
    const std::string folder = templatesFolder_.lexically_normal().string() + "/";
    return path.lexically_normal().string().rfind(folder, 0) == 0;
}

// Decides whether Save may write without asking. A file that has been moved or deleted since it
// was opened fails the existence test, so Save goes to the panel and does not recreate it at the
// old place.
bool SnapshotManager::canResaveCurrentSnapshot() const {
    return currentSnapshotPath && fileExists(*currentSnapshotPath) && !isTemplatePath(*currentSnapshotPath) &&
           !isInTemplateMode;
}

bool SnapshotManager::writeMasterDictionary(const fs::path& url) {
    // Whatever folder it is (one of a file opened from the command line too), a save there clears
    // what an earlier save of this program cut short by a kill left in it.
    removeStaleSnapshotTemporariesIn(url.parent_path());
    std::string why;
    // The user is told of a failure here, so callers just return false and need no alert of their
    // own.
    if (writeSnapshotFile(url, masterDictionary, &why)) return true;
    showSaveFailure(why);
    return false;
}

void SnapshotManager::saveSnapshot() {
    if (sessionName && canResaveCurrentSnapshot()) {
        resaveCurrentSnapshot();
        return;
    }
    saveSnapshotAs();
}

// An empty path from the panel means that no file was chosen, and the session stays as it was.
void SnapshotManager::saveSnapshotAs() {
    const fs::path url = saveFile_URL();
    if (!url.empty()) saveSnapshotToFile(url);
}

// The order matters: device state, then GUI state, then the file, and the session's name, path and
// flags last. If the write fails, the session still points to its earlier file and stays dirty,
// though masterDictionary already holds the newly read state.
bool SnapshotManager::saveSnapshotToFile(const fs::path& url) {
    if (audioDevices.empty()) return false;
    // A file without the present device state would be refused on loading: nothing is written.
    if (!refreshModelData(false)) {
        showSaveFailure("The state of the connected devices could not be read.");
        return false;
    }
    storeGUIInfo();
    if (!writeMasterDictionary(url)) return false;
    sessionName = sessionNameOf(url);
    setTitles(*sessionName);
    currentSnapshotPath = url;
    // Leaving template mode makes the new file an ordinary session, so the next Save can write to
    // it without the panel, unless it lies in a template folder.
    isSnapshotDirty = isGUISnapshotDirty = isModelSnapshotDirty = isInTemplateMode = false;
    setSaveMenuItemEnabled(true);
    return true;
}

// Writes over the session's own file. The name and path stay, so the title just loses its star. As
// in saveSnapshotToFile, the flags are cleared after the write has succeeded.
bool SnapshotManager::resaveCurrentSnapshot() {
    if (audioDevices.empty() || !canResaveCurrentSnapshot()) return false;
    if (!refreshModelData(false)) {
        showSaveFailure("The state of the connected devices could not be read.");
        return false;
    }
    storeGUIInfo();
    if (!writeMasterDictionary(*currentSnapshotPath)) return false;
    removeTitleMark();
    isGUISnapshotDirty = isModelSnapshotDirty = isSnapshotDirty = false;
    return true;
}

// True tells the caller to stop, not that something was saved. Save with a successful write gives
// false and the caller goes on; Save with a failed write or no file chosen gives true, as Cancel
// does. Without a session or changes it gives false and asks nothing.
bool SnapshotManager::offerSaveSnapshot() {
    if (!sessionName || !isSnapshotDirty) return false;
    const long answer = runWarning("Save Current Snapshot?", "Changes will be lost if you don\u2019t save them.",
                                   {"Save", "Cancel", "Don't Save"});
    switch (answer) {
    case 0: {  // Save: the caller goes on only when the session was saved.
        if (canResaveCurrentSnapshot()) return !resaveCurrentSnapshot();
        const fs::path url = saveFile_URL();
        if (url.empty()) return true;
        return !saveSnapshotToFile(url);
    }
    case 1: return true;  // Cancel
    default: return false;  // Don't Save
    }
}

void SnapshotManager::openSnapshot() {
    const fs::path url = openFile_URL();
    if (!url.empty()) loadSnapshotFromFile(url, false);
}

// ---- Loading -----------------------------------------------------------------------------------

bool SnapshotManager::isSnapshotCompatible(const PlistDictionary& snapshot) {
    const PlistValue* model = snapshot.find(modelDictKey);
    if (!model || !model->dictionary()) return false;
    auto device = snapshotDevice();
    if (!device) return false;
    return device->snapShotIsCompatible(*model->dictionary());
}

// The file is read into a local value, and the refusals and questions come before masterDictionary
// is replaced. A bad file or a Cancel therefore leaves the current session in place, and a save
// offered on the way still writes the old session's data.
bool SnapshotManager::loadSnapshotFromFile(const fs::path& url, bool isTemplate) {
    if (audioDevices.empty()) return false;
    std::string why;
    auto snapshot = readSnapshotFile(url, &why);
    if (!snapshot) {
        std::cerr << "snapshot " << url.string() << " not read: " << why << std::endl;
        showUnreadableFile(url, why);
        return false;
    }
    if (!isSnapshotCompatible(*snapshot)) {
        runWarning("The selected Snapshot is not compatible with the currently connected Zelmar Thunderbolt devices.",
                   "Connected devices must match the devices connected when the Snapshot was saved.\n\n" +
                       quotedPath(url),
                   {"OK"});
        return false;
    }
    // Reopening the same file asks whether to undo the changes, in place of the save offer. Paths
    // are compared as written, so another spelling of the same file takes the other branch. Yes is
    // the second button, position 1; another answer stops the load.
    if (currentSnapshotPath && *currentSnapshotPath == url) {
        const long answer = runWarning("Reopen Current Snapshot?",
                                       "Do you want to undo all changes and go back to the stored Snapshot?",
                                       {"Cancel", "Yes"});
        if (answer != 1) return false;
    } else if (offerSaveSnapshot()) {
        return false;
    }
    // The dictionary and the path must be set before recallSnapshot, which takes the session name
    // from the path and the settings from the dictionary.
    masterDictionary = std::move(*snapshot);
    currentSnapshotPath = url;
    isInTemplateMode = isTemplate;
    // Save stays available in a template session too: there it asks for a file, as Save As does.
    setSaveMenuItemEnabled(true);
    recallSnapshot();
    return true;
}

void SnapshotManager::showUnreadableFile(const fs::path& url, std::string why) {
    // The reader names the file at the end of some reasons; the alert names it once, on its own line.
    const std::string suffix = ": " + url.string();
    // For the file "/d/a.zmr", the reason "cannot be read: /d/a.zmr" is cut to "cannot be read". A
    // reason made of nothing but the suffix is left whole, so the cut cannot empty it.
    if (why.size() > suffix.size() && why.compare(why.size() - suffix.size(), suffix.size(), suffix) == 0)
        why.resize(why.size() - suffix.size());
    // The cast to unsigned char is required: toupper is undefined for the negative values that
    // bytes above 127 can have as plain char.
    if (!why.empty()) why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    runWarning("The Snapshot \u201c" + url.filename().string() + "\u201d could not be opened.",
               why + ".\n\n" + quotedPath(url), {"OK"});
}

// Puts masterDictionary into effect: title, then windows, then device state. A missing part is
// skipped. With no current path, or a path that yields no name, the session name and title remain
// as they were.
void SnapshotManager::recallSnapshot() {
    if (currentSnapshotPath) {
        const std::string name = sessionNameOf(*currentSnapshotPath);
        if (!name.empty()) {
            sessionName = name;
            setTitles(name);
        }
    }
    // A dictionary without GUI settings recalls its model data only.
    const PlistValue* gui = masterDictionary.find(guiDictKey);
    // Without GUI settings the old ones are emptied out, so checkDirtyGUISnapshot finds no
    // "mixersVisible" entry and does not compare the windows with the previous session.
    guiDictionary = gui && gui->dictionary() ? *gui->dictionary() : PlistDictionary{};
    if (gui && gui->dictionary()) {
        if (auto* host = snapshotHost()) {
            host->recallWindowPositions(guiDictionary);
            host->recallWindowsOnScreen(guiDictionary);
        }
    }
    const PlistValue* model = masterDictionary.find(modelDictKey);
    if (model && model->dictionary()) {
        if (auto device = snapshotDevice()) device->snapShot()->setValue(*model->dictionary());
    }
    // The two part flags are combined but not reset here; checkDirtyGUISnapshot and
    // syncModelDirtyState bring them up to date.
    isSnapshotDirty = isGUISnapshotDirty || isModelSnapshotDirty;
}

// ---- Dirty tracking ----------------------------------------------------------------------------

void SnapshotManager::populate() {
    // Subscribes to the device's dirty flag. Clearing populated_ first replaces an earlier
    // subscription, so calling this again after a device change does not leave two. Without a
    // device the earlier subscription stays.
    auto device = snapshotDevice();
    if (!device) return;
    // The callback holds a weak pointer, so the subscription does not keep the manager alive and
    // does nothing once it is gone. This needs a manager owned by a shared_ptr; otherwise the weak
    // pointer is empty from the start.
    std::weak_ptr<SnapshotManager> weak = weak_from_this();
    populated_.clear();
    populated_.add(device->snapShotDirty()->theUInt32Property(), "FacetControl", [weak] {
        if (auto self = weak.lock()) self->syncModelDirtyState();
    });
}

void SnapshotManager::syncModelDirtyState() {
    if (!sessionName) return;
    auto device = snapshotDevice();
    if (!device) return;
    // When the property has no value, the flag keeps its last state and the title is still brought
    // into line with it.
    if (auto flag = device->snapShotDirty()->theUInt32Property()->value()) isModelSnapshotDirty = *flag != 0;
    if (isGUISnapshotDirty || isModelSnapshotDirty) {
        isSnapshotDirty = true;
        addTitleMark();
    } else {
        isSnapshotDirty = false;
        removeTitleMark();
    }
}

// Compares the windows with guiDictionary, the settings last stored or recalled. Frames, scroll
// positions, key windows and the on-top setting are left out, so moving or scrolling a window does
// not make the session dirty.
void SnapshotManager::checkDirtyGUISnapshot() {
    if (!sessionName) return;
    isGUISnapshotDirty = false;
    const PlistValue* mixers = guiDictionary.find("mixersVisible");
    // Returning here or for a missing host clears the GUI flag but leaves isSnapshotDirty and the
    // title untouched.
    if (!mixers) return;
    auto* host = snapshotHost();
    if (!host) return;
    const SnapshotGUIState s = readGUIState(*host);

    // Mixer lists of different lengths are not compared and do not count as a change: 8 stored
    // entries against 6 present buttons leave the flag alone.
    if (const PlistArray* list = mixers->array(); list && list->size() == s.mixersVisible.size()) {
        bool allBooleans = true;
        for (const auto& v : *list) allBooleans = allBooleans && v.isBool();
        // Testing allBooleans in the loop condition keeps the dereference below from reaching an
        // entry that holds no boolean.
        for (size_t i = 0; allBooleans && i < list->size(); ++i)
            if (*(*list)[i].boolean() != s.mixersVisible[i]) {
                isGUISnapshotDirty = true;
                break;
            }
    }
    const std::pair<const char*, bool> compared[] = {
        {"essentialsVisible", s.essentials.visible},  {"essentialsHorizontal", s.essentialsHorizontal},
        {"helpVisible", s.help.visible},              {"remoteVisible", s.remote.visible},
        {"primaryVisible", s.primary.visible},        {"systemSidebarVisible", s.systemSidebarHidden},
        {"deviceSidebarVisible", s.deviceSidebarHidden},
    };
    for (const auto& [key, present] : compared) {
        // Here a missing or non-boolean entry counts as a change, unlike the mixer list above and
        // "mixerViewActive" below, which are skipped when they cannot be compared.
        const PlistValue* v = guiDictionary.find(key);
        if (!v || !v->isBool() || *v->boolean() != present) isGUISnapshotDirty = true;
    }
    // Units without the output page show the mixer page whatever the snapshot asks for: that is
    // no change of the user's.
    const auto device = snapshotDevice();
    // With no device connected the page is compared as if the output page existed.
    const bool outputPage = !device || device->isChoraleSystem();
    if (const PlistValue* v = guiDictionary.find("mixerViewActive");
        outputPage && v && v->isBool() && *v->boolean() != s.outputViewHidden)
        isGUISnapshotDirty = true;

    // Both flags are needed: windows that match the snapshot must not remove the star while the
    // device state still differs.
    if (!isGUISnapshotDirty && !isModelSnapshotDirty) {
        isSnapshotDirty = false;
        removeTitleMark();
    } else {
        isSnapshotDirty = true;
        addTitleMark();
    }
}

// ---- The one manager ---------------------------------------------------------------------------

namespace {
std::shared_ptr<SnapshotManager>& theManager() {
    static std::shared_ptr<SnapshotManager> manager;
    return manager;
}
}  // namespace

// The first call builds a manager with the default template folder and reads its description from
// disk. A manager with another folder has to be installed before that to avoid this. populate is
// not called here.
std::shared_ptr<SnapshotManager> snapshotManager() {
    auto& m = theManager();
    if (!m) m = std::make_shared<SnapshotManager>();
    return m;
}

// Installing nullptr drops the shared manager, and the next snapshotManager call builds a new one
// with an empty session.
void setSnapshotManager(std::shared_ptr<SnapshotManager> manager) { theManager() = std::move(manager); }

}  // namespace zelmar
