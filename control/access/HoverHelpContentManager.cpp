/*
 * Fills a table of help texts from an XML file and writes the entry for a requested key to the
 * main window controller. Construction parses the file at once: the reader's callbacks gather
 * attributes in curHelpInfo and append finished entries to helpInfoArray. Later,
 * updateHoverHelpText looks a key up there and passes the texts on through hoverHelpAccess(), but
 * only after beginMonitoringHoverLocation has been called.
 */
#include "control/access/HoverHelpContentManager.h"

#include <iostream>

#include "control/access/HoverHelpAccess.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/XmlReader.h"

namespace zelmar {

// A resource that is not found is replaced by its expected path, not by an empty optional, so that
// parseFile tries a named file and can report it.
HoverHelpContentManager::HoverHelpContentManager()
    : HoverHelpContentManager(resourcePath().value_or(expectedResourcePath())) {}

HoverHelpContentManager::HoverHelpContentManager(const std::optional<std::filesystem::path>& file) : file_(file) {
    parseFile();
}

std::optional<std::filesystem::path> HoverHelpContentManager::resourcePath() {
    return platform::Bundle::main().pathForResource("HoverHelpDoc", "xml", "control");
}

std::filesystem::path HoverHelpContentManager::expectedResourcePath() {
    const auto folders = platform::Bundle::main().resourceFolders();
    const std::filesystem::path name = std::filesystem::path("control") / "HoverHelpDoc.xml";
    return folders.empty() ? name : folders.front() / name;
}

// Entries are appended and textsForKey takes the first match, so reading again adds new keys but
// leaves the texts of known keys as they were.
void HoverHelpContentManager::getHelpInfoFromXML() {
    parseFile();
}

void HoverHelpContentManager::parseFile() {
    if (!file_) return;
    // The file ships with the application; the shared cap keeps out anything that is not it.
    std::string why;  // names the file
    if (auto bytes = platform::readFile(*file_, &why)) {
        std::string error;
        if (readDocument(std::string(bytes->begin(), bytes->end()), &error)) return;
        why = "cannot read " + file_->string() + " to its end (" + error + ")";
    }
    // Said once: reading the file again tells nothing new.
    if (toldUnreadable_) return;
    toldUnreadable_ = true;
    // A parse that failed midway may have left entries in the table, so the default texts are
    // announced only when it is empty.
    std::cerr << "hover help: " << why << (helpInfoArray.empty() ? "; the window shows its default texts" : "")
              << std::endl;
}

bool HoverHelpContentManager::readDocument(const std::string& xml, std::string* error) {
    platform::XmlReader reader;
    reader.onStartElement = [this](const std::string& name, const platform::XmlReader::Attributes& attributes) {
        startElement(name, attributes);
    };
    reader.onEndElement = [this](const std::string& name) { endElement(name); };
    const bool complete = reader.parse(xml, error);
    // A parse that stops early can leave an element open; without this reset the next document
    // would start as if inside it.
    readingHelpElement = false;
    readingHelpInfo = false;
    return complete;
}

void HoverHelpContentManager::startElement(const std::string& name,
                                           const std::map<std::string, std::string>& attributes) {
    if (name == "HELPELEMENT") {
        // An element without its key is skipped with everything in it.
        auto key = attributes.find("facetKey");
        readingHelpElement = key != attributes.end();
        curHelpInfo.UITag = readingHelpElement ? key->second : std::string();
        return;
    }
    if (name != "HELPINFO" || !readingHelpElement) return;
    readingHelpInfo = true;
    auto language = attributes.find("language");
    auto title = attributes.find("title");
    auto description = attributes.find("description");
    // A text that lacks one of its three attributes is skipped.
    if (language == attributes.end() || title == attributes.end() || description == attributes.end()) return;
    curHelpInfo.language = language->second;
    curHelpInfo.title = title->second;
    curHelpInfo.description = description->second;
    // A copy is stored and UITag stays set, so two HELPINFO elements under one key give two
    // entries with that key.
    helpInfoArray.push_back(curHelpInfo);
}

void HoverHelpContentManager::endElement(const std::string& name) {
    if (name == "HELPELEMENT") readingHelpElement = false;
    if (name == "HELPINFO") readingHelpInfo = false;
}

std::pair<std::string, std::string> HoverHelpContentManager::textsForKey(const std::string& key) const {
    for (const auto& info : helpInfoArray)
        if (info.UITag == key) return {info.title, info.description};
    return {defaultTitleText, defaultDescriptionText};
}

void HoverHelpContentManager::beginMonitoringHoverLocation() {
    // Written directly, because updateHoverHelpText does nothing until isMonitoring is set.
    writeTexts(defaultTitleText, defaultDescriptionText);
    isMonitoring = true;
}

void HoverHelpContentManager::updateHoverHelpText(const std::string& key) {
    if (!isMonitoring) return;
    auto [title, description] = textsForKey(key);
    writeTexts(title, description);
}

void HoverHelpContentManager::writeTexts(const std::string& title, const std::string& description) const {
    if (auto* help = hoverHelpAccess()) help->writeHoverHelpTexts(title, description);
}

}  // namespace zelmar
