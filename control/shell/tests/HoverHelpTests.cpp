/*
 * Checks the way of hover help from an XML document to the help window: the manager reads entries
 * into a table, a key looks up a title and a description, and views with a key trigger lookups as
 * the pointer enters and leaves. The fixture puts a manager into the global viewController and
 * feeds it a small document; other tests build managers from broken text, unreadable files or the
 * shipped resource. A lookup changes the window only while monitoring is on, and a key without an
 * entry gives the default texts.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/CustomNSView.h"
#include "control/access/HoverHelpContentManager.h"
#include "control/shell/HoverHelpWindow.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"
#include "control/shell/ViewController.h"

namespace zelmar::test {
namespace {

// Seven HELPINFO entries, of which four survive. One is dropped for standing outside a
// HELPELEMENT, one because its element has no facetKey, one for its missing description. An empty
// facetKey is kept, unlike an absent one, and serves as the text for no control.
const char* kDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<HOVERHELP>
  <HELPINFO language="en" title="Stray" description="Outside any element"/>
  <HELPELEMENT facetKey="">
    <HELPINFO language="en" title="Nothing here" description="Move over a control."/>
  </HELPELEMENT>
  <HELPELEMENT facetKey="SampleRateMenu">
    <HELPINFO language="de" title="Abtastrate" description="Die Abtastrate."/>
    <HELPINFO language="en" title="Sample Rate" description="The sample rate."/>
  </HELPELEMENT>
  <HELPELEMENT>
    <HELPINFO language="en" title="No key" description="Skipped with its element."/>
  </HELPELEMENT>
  <HELPELEMENT facetKey="InputGainControl">
    <HELPINFO language="en" title="Missing description"/>
    <HELPINFO language="en" title="Gain" description="Preamp gain."/>
  </HELPELEMENT>
</HOVERHELP>
)";

class HoverHelpTest : public ToolkitTest {
protected:
    HoverHelpTest() {
        viewController = std::make_shared<ViewController>();
        // Without a path the manager starts with no file, so the table holds just what kDocument
        // supplies.
        viewController->hoverHelpManager = std::make_shared<HoverHelpContentManager>(std::nullopt);
        manager().readDocument(kDocument);
    }
    // Runs before the base class destructor, so the global controller and its window are gone
    // before the toolkit fixture is torn down.
    ~HoverHelpTest() override { viewController.reset(); }

    HoverHelpContentManager& manager() { return *viewController->hoverHelpManager; }
    std::string shownTitle() { return viewController->hoverHelpWindow->hoverHelpView->helpDisplayTitle->string(); }
    std::string shownText() { return viewController->hoverHelpWindow->hoverHelpView->helpDisplayText->string(); }
};

TEST_F(HoverHelpTest, TableKeepsFileOrderAndSkipsIncompleteEntries) {
    std::vector<std::string> seen;
    // Joins key, language and title; the entry with the empty key therefore begins with a slash.
    for (const auto& info : manager().helpInfoArray) seen.push_back(info.UITag + "/" + info.language + "/" + info.title);
    EXPECT_EQ(seen, (std::vector<std::string>{"/en/Nothing here", "SampleRateMenu/de/Abtastrate",
                                              "SampleRateMenu/en/Sample Rate", "InputGainControl/en/Gain"}));
}

TEST_F(HoverHelpTest, LookupShowsFirstEntryDefaultsAndTheEmptyKey) {
    // Starting to monitor shows the default texts at once, before any lookup.
    manager().beginMonitoringHoverLocation();
    EXPECT_EQ(shownTitle(), "Hover Help Window");
    EXPECT_EQ(shownText(),
              "Hover your cursor over Zelmar Control software features to see a helpful summary in this window.");

    // Two entries share this key and the first in file order wins, whatever its language, so the
    // German one shows.
    manager().updateHoverHelpText("SampleRateMenu");
    EXPECT_EQ(shownTitle(), "Abtastrate");
    EXPECT_EQ(shownText(), "Die Abtastrate.");
    manager().updateHoverHelpText("");
    EXPECT_EQ(shownTitle(), "Nothing here");
    manager().updateHoverHelpText("samplerateMenu");  // keys are case-sensitive
    EXPECT_EQ(shownTitle(), "Hover Help Window");

    // Not monitoring: nothing changes.
    manager().endMonitoringHoverLocation();
    // With monitoring on, this key would change the title to "Gain", so an unchanged title shows
    // that the lookup was ignored.
    manager().updateHoverHelpText("InputGainControl");
    EXPECT_EQ(shownTitle(), "Hover Help Window");
}

TEST_F(HoverHelpTest, WithoutAnEmptyKeyLeavingShowsTheDefaults) {
    HoverHelpContentManager bare(std::nullopt);
    bare.readDocument(R"(<D><HELPELEMENT facetKey="A"><HELPINFO language="en" title="a" description="b"/></HELPELEMENT></D>)");
    // Leaving a control looks up the empty key; a document without such an entry falls back to the
    // defaults.
    EXPECT_EQ(bare.textsForKey("").first, "Hover Help Window");
    EXPECT_EQ(bare.textsForKey("A").second, "b");
}

TEST_F(HoverHelpTest, MalformedFileKeepsTheEntriesBeforeTheError) {
    HoverHelpContentManager partial(std::nullopt);
    // The element for A is complete before the mismatched end tag is met. The reader reports
    // failure but does not discard what it has already stored.
    EXPECT_FALSE(partial.readDocument(
        R"(<D><HELPELEMENT facetKey="A"><HELPINFO language="en" title="a" description="b"/></HELPELEMENT><HELPELEMENT facetKey="B"><oops></D>)"));
    ASSERT_EQ(partial.helpInfoArray.size(), 1u);
    EXPECT_EQ(partial.textsForKey("A").first, "a");
}

// A document that cannot be read is named once on standard error with the reason; the window
// then shows its default texts (its empty state) for every control.
TEST_F(HoverHelpTest, AnUnreadableDocumentIsNamedOnceAndTheWindowShowsItsDefaults) {
    // The process ID in the name keeps test processes running at the same time out of each other's
    // folders.
    const auto folder = std::filesystem::temp_directory_path() / ("hover-help-" + std::to_string(getpid()));
    // Creates a directory with a file's name for the "not a regular file" case, and with it the
    // parent folder that the next two files need.
    std::filesystem::create_directories(folder / "folder.xml");
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // manager reads it.
    std::ofstream(folder / "broken.xml") << "<D><HELPELEMENT facetKey=\"A\"><oops></D>";
    std::ofstream(folder / "empty.xml");
    const struct {
        std::filesystem::path file;
        std::string said;
    } cases[] = {
        {folder / "missing.xml", "No such file or directory"},
        {folder / "folder.xml", "not a regular file"},
        {folder / "broken.xml", "to its end"},
        {folder / "empty.xml", "to its end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        // Capturing has to start before the manager is built, because its constructor already
        // reads the file and reports the failure.
        testing::internal::CaptureStderr();
        viewController->hoverHelpManager = std::make_shared<HoverHelpContentManager>(c.file);
        manager().getHelpInfoFromXML();  // read again: nothing more is said
        const std::string err = testing::internal::GetCapturedStderr();
        // One line break over both reads means that the second one stayed silent.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(err.rfind("hover help: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.file.string()), std::string::npos) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        EXPECT_NE(err.find("the window shows its default texts"), std::string::npos) << err;
        manager().beginMonitoringHoverLocation();
        manager().updateHoverHelpText("SystemButton");
        EXPECT_EQ(shownTitle(), "Hover Help Window");
        EXPECT_EQ(shownText(),
                  "Hover your cursor over Zelmar Control software features to see a helpful summary in this window.");
    }
    // The loop uses only expectations that let the test go on, so the folder is removed even after
    // a failed check.
    std::filesystem::remove_all(folder);
}

TEST_F(HoverHelpTest, PointerEnteringAndLeavingViewsShowsTheirTexts) {
    auto content = std::make_shared<CustomNSView>(Rect{0, 0, 300, 200});
    auto view = std::make_shared<CustomNSView>(Rect{10, 10, 50, 50});
    auto unkeyed = std::make_shared<CustomNSView>(Rect{100, 10, 50, 50});
    auto label = std::make_shared<CustomNSTextView>(Rect{200, 10, 50, 50});
    content->addSubview(view);
    content->addSubview(unkeyed);
    content->addSubview(label);
    view->setHoverHelpKey("InputGainControl");
    // Setting a second key leaves two tracking areas on the view, but the later key is the one
    // looked up: entering shows "Abtastrate", not "Gain".
    view->setHoverHelpKey("SampleRateMenu");
    label->setHoverHelpKey("InputGainControl");
    EXPECT_EQ(view->trackingAreas().size(), 2u);
    EXPECT_EQ(view->trackingAreas()[0]->options(), 0x241u);
    EXPECT_TRUE(unkeyed->trackingAreas().empty());
    auto w = windowWith(content);
    manager().beginMonitoringHoverLocation();

    moveTo(*w, {30, 30});
    EXPECT_EQ(shownTitle(), "Abtastrate");
    moveTo(*w, {120, 30});  // a view without a key: only the exit of the first one counts
    EXPECT_EQ(shownTitle(), "Nothing here");
    moveTo(*w, {220, 30});
    EXPECT_EQ(shownTitle(), "Gain");
    // This point is inside the content but outside the three views, so leaving the label looks up
    // the empty key.
    moveTo(*w, {280, 180});
    EXPECT_EQ(shownTitle(), "Nothing here");
}

TEST_F(HoverHelpTest, ShippedHelpFileIsCompleteAndReadable) {
    auto path = HoverHelpContentManager::resourcePath();
    ASSERT_TRUE(path);
    HoverHelpContentManager shipped(path);
    ASSERT_GT(shipped.helpInfoArray.size(), 10u);
    for (const auto& info : shipped.helpInfoArray) {
        EXPECT_FALSE(info.title.empty()) << info.UITag;
        EXPECT_FALSE(info.description.empty()) << info.UITag;
    }
    // A description that differs from the default proves that the key has an entry, including the
    // empty key used when a control is left.
    for (const char* key : {"", "SystemButton", "HoverHelpButton", "SampleRateMenu", "InputGainControl"})
        EXPECT_NE(shipped.textsForKey(key).second, shipped.defaultDescriptionText) << key;
}

}  // namespace
}  // namespace zelmar::test
