#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelmar {

// The hover-help table: read once from the resource "HoverHelpDoc.xml", looked up by the key a
// view registered, and written into the hover-help window while hover help is monitored.
//
// File format: <HELPELEMENT facetKey="KEY"> holding <HELPINFO language=".." title=".."
// description=".."/> elements; every other element and all text are ignored. The first
// HELPINFO of a key wins; the entry with the empty key is shown when the pointer leaves a view.
class HoverHelpContentManager {
public:
    struct HelpInfo {
        std::string UITag;
        std::string language;
        std::string title;
        std::string description;
    };

    // Reads the application's "HoverHelpDoc" resource. A file that cannot be read is named once on
    // standard error with the reason, and the window shows its default texts for every control.
    HoverHelpContentManager();
    // Reads the given file instead (tests, other resource sets); none reads nothing.
    explicit HoverHelpContentManager(const std::optional<std::filesystem::path>& file);

    bool isMonitoring = false;
    std::string defaultTitleText = "Hover Help Window";
    std::string defaultDescriptionText =
        "Hover your cursor over Zelmar Control software features to see a helpful summary in this window.";
    bool readingHelpElement = false;
    bool readingHelpInfo = false;
    HelpInfo curHelpInfo;
    std::vector<HelpInfo> helpInfoArray;

    // Shows the default texts in the window, then turns monitoring on.
    void beginMonitoringHoverLocation();
    void endMonitoringHoverLocation() { isMonitoring = false; }
    // While monitoring: writes the texts of `key` (or the defaults) into the window.
    void updateHoverHelpText(const std::string& key);
    // Reads the file again, appending to the table.
    void getHelpInfoFromXML();
    // Reads one document's entries into the table; answers whether it was read to its end
    // (the entries before an error stay), with the reason in `error` when not.
    bool readDocument(const std::string& xml, std::string* error = nullptr);

    // (title, description) for a key: the first entry with that key, else the defaults.
    std::pair<std::string, std::string> textsForKey(const std::string& key) const;

    static std::optional<std::filesystem::path> resourcePath();
    // Where the resource is looked for first: the file named when it is missing.
    static std::filesystem::path expectedResourcePath();

private:
    void parseFile();
    void startElement(const std::string& name, const std::map<std::string, std::string>& attributes);
    void endElement(const std::string& name);
    void writeTexts(const std::string& title, const std::string& description) const;

    std::optional<std::filesystem::path> file_;
    bool toldUnreadable_ = false;
};

}  // namespace zelmar
