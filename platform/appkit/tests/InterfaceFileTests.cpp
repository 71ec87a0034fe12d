/*
 * Builds windows, views and plain objects from JSON text and checks that they come out connected,
 * or that a bad text is refused with a reason. A load makes objects by class name, ties outlets
 * and actions to the owner or to one another, then calls awakeFromNib. Owner and TestHelper record
 * what the loader did to them, and the tests read their fields afterwards. Texts come from a
 * string or from a file in a search path, which has to be added before the load by name.
 */
#include <filesystem>
#include <fstream>

#include "platform/appkit/tests/Fixture.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/InterfaceFile.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/ProgressIndicator.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"

using namespace appkit;
using namespace appkit::test;

namespace {

// An object's own "outlet" key ties it to the owner, while the list at the end ties two objects by
// id. The force pop-up names an outlet that Owner does not have, and the load must still succeed.
// In this raw string \r stays two characters, which JSON reads as a carriage return.
const char* kConfirm = R"({
  "objects": [
    {"class": "Window", "id": "window", "outlet": "window", "title": "Uninstaller",
     "contentRect": [0, 0, 420, 160], "style": ["titled", "closable"],
     "contentView": {"class": "View", "subviews": [
        {"class": "Label", "id": "message", "outlet": "messageField", "frame": [20, 90, 380, 40],
         "stringValue": "Uninstall?"},
        {"class": "Button", "id": "yes", "frame": [300, 20, 100, 32], "title": "Yes", "keyEquivalent": "\r",
         "action": "yesPressed:", "target": "owner"},
        {"class": "Button", "id": "no", "frame": [190, 20, 100, 32], "title": "No", "action": "terminate:", "target": "app"},
        {"class": "ProgressIndicator", "id": "spinner", "outlet": "spinner", "style": "spinning", "frame": [20, 20, 32, 32]},
        {"class": "PopUpButton", "id": "force", "outlet": "noSuchOutlet", "frame": [60, 20, 120, 26],
         "menu": {"items": [{"title": "A", "tag": 1}, {"title": "B", "tag": 2}]}}
     ]}},
    {"class": "TestHelper", "id": "helper"}
  ],
  "outlets": [{"object": "helper", "name": "peer", "to": "yes"}]
})";

class Owner : public Object {
public:
    // The outlets and the action are registered by name here, before a load can look for them. A
    // failed cast gives null, so an object of the wrong class shows up as an empty field.
    Owner() {
        setOutlet("window", [this](auto o) { window = std::dynamic_pointer_cast<Window>(o); });
        setOutlet("messageField", [this](auto o) { message = std::dynamic_pointer_cast<TextField>(o); });
        setOutlet("spinner", [this](auto o) { spinner = std::dynamic_pointer_cast<ProgressIndicator>(o); });
        setActionHandler("yesPressed:", [this](Object* sender) { yesFrom = sender; });
    }
    // Keeps whether the window was already connected at this moment, an order that could not be
    // told from the finished object.
    void awakeFromNib() override { awakeWithWindow = window != nullptr; }
    std::shared_ptr<Window> window;
    std::weak_ptr<TextField> message;
    std::weak_ptr<ProgressIndicator> spinner;
    Object* yesFrom = nullptr;
    bool awakeWithWindow = false;
};

class TestHelper : public Object {
public:
    TestHelper() {
        setOutlet("peer", [this](auto o) { peer = o; });
    }
    void awakeFromNib() override { ++awakened; }
    std::weak_ptr<Object> peer;
    int awakened = 0;
};

}  // namespace

using Interfaces = AppKitTest;

TEST_F(Interfaces, LoadingMakesObjectsConnectsOutletsAndActionsThenAwakes) {
    // The loader finds classes by name, so this must come first: the text above uses TestHelper,
    // and an unregistered name is refused as an unknown class.
    InterfaceFile::registerClass("TestHelper", [] { return std::make_shared<TestHelper>(); });
    auto owner = std::make_shared<Owner>();
    std::string error;
    auto file = InterfaceFile::loadFromString(kConfirm, owner, &error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(owner->window);
    EXPECT_TRUE(owner->awakeWithWindow);
    EXPECT_EQ(owner->window->title(), "Uninstaller");
    EXPECT_EQ(owner->message.lock()->stringValue(), "Uninstall?");
    EXPECT_EQ(owner->spinner.lock()->style(), ProgressIndicator::Style::Spinning);
    auto helper = file->get<TestHelper>("helper");
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->awakened, 1);
    EXPECT_EQ(helper->peer.lock(), file->objectWithId("yes"));
    EXPECT_EQ(file->get<PopUpButton>("force")->selectedTag(), 1);

    // Return presses the default button, whose action reaches the owner.
    owner->window->makeKeyAndOrderFront();
    key(*owner->window, KeyCode::Return, "\r");
    EXPECT_EQ(owner->yesFrom, file->objectWithId("yes").get());
    // The other button terminates through the application.
    bool ended = false;
    Application::shared().setTerminationHandler([&] { ended = true; });
    // The No button covers x 190 to 290 and y 20 to 52, so the point is inside it and left of Yes,
    // which starts at x 300.
    click(*owner->window, {200, 30});
    EXPECT_TRUE(ended);
}

TEST_F(Interfaces, MalformedFilesAreRefusedWithAReason) {
    auto owner = std::make_shared<Owner>();
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"not json", "malformed"},
        {R"({"objects": 3})", "objects"},
        {R"({"objects": [{"class": "Nope"}]})", "unknown class"},
        {R"({"objects": [{"class": "View", "frame": [1, 2]}]})", "frame"},
        {R"({"objects": [{"class": "View", "id": "a"}, {"class": "View", "id": "a"}]})", "twice"},
        {R"({"objects": [], "outlets": [{"object": "owner", "name": "window", "to": "missing"}]})", "missing"},
    };
    for (const auto& c : cases) {
        // Fresh for each text, so a message left by the case before cannot match.
        std::string error;
        EXPECT_FALSE(InterfaceFile::loadFromString(c.text, owner, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(InterfaceFile::load("../etc/passwd", owner, &error));
    EXPECT_FALSE(InterfaceFile::load("NoSuchInterface", owner, &error));

    // A malformed file found by name: its message names the file.
    const std::string dir = ::testing::TempDir() + "/appkit-malformed-interfaces";
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the cut-off text is on disk
    // before the load reads it.
    std::ofstream(dir + "/AppKitTestMalformed.json") << R"({"objects": [{"class": "View",)";
    InterfaceFile::addSearchPath(dir);
    EXPECT_FALSE(InterfaceFile::load("AppKitTestMalformed", owner, &error));
    // rfind from position 0 finds a match at the very start or nowhere, which makes this a test
    // that the message begins with the file's path.
    EXPECT_EQ(error.rfind(dir + "/AppKitTestMalformed.json: malformed interface file", 0), 0u) << error;
}

TEST_F(Interfaces, ViewControllersLoadTheirViewOnFirstAccess) {
    const std::string dir = ::testing::TempDir() + "/appkit-interfaces";
    std::filesystem::create_directories(dir);
    {
        std::ofstream f(dir + "/AppKitTestScanningView.json");
        f << R"({"objects": [{"class": "View", "id": "root", "outlet": "view", "frame": [0, 0, 300, 200],
                 "subviews": [{"class": "Label", "stringValue": "Scanning", "frame": [10, 10, 200, 20]}]}]})";
    }
    InterfaceFile::addSearchPath(dir);
    class Scanning : public ViewController {
    public:
        Scanning() : ViewController("AppKitTestScanningView") {}
        void viewDidLoad() override { ++loads; }
        int loads = 0;
    };
    auto vc = std::make_shared<Scanning>();
    // Must be asked before view(), since that call does the loading.
    EXPECT_FALSE(vc->isViewLoaded());
    auto v = vc->view();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->frame(), Rect(0, 0, 300, 200));
    EXPECT_EQ(v->subviews().size(), 1u);
    EXPECT_EQ(vc->view(), v);
    EXPECT_EQ(vc->loads, 1);
    EXPECT_EQ(v->nextResponder(), vc.get());
}

// A hostile file nested tens of thousands of views deep is refused at once; a deep but sane tree
// (90 views inside each other) still loads whole.
TEST_F(Interfaces, NestingIsBounded) {
    // Each level opens an object and an array. With 90 levels the text is 183 brackets deep: 2 for
    // the outer object and list, 180 for the views and 1 for the innermost.
    auto nested = [](int levels) {
        std::string text = R"({"objects": [)";
        for (int i = 0; i < levels; ++i) text += R"({"class": "View", "subviews": [)";
        text += R"({"class": "View", "id": "innermost"})";
        for (int i = 0; i < levels; ++i) text += "]}";
        return text + "]}";
    };
    std::string error;
    EXPECT_FALSE(InterfaceFile::loadFromString(nested(30000), nullptr, &error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;

    auto file = InterfaceFile::loadFromString(nested(90), nullptr, &error);
    ASSERT_TRUE(file) << error;
    auto innermost = std::dynamic_pointer_cast<View>(file->objectWithId("innermost"));
    ASSERT_TRUE(innermost);
    int depth = 0;
    // Starts at the parent, so the innermost view is not counted, and ends at the outermost, which
    // has no superview.
    for (View* v = innermost->superview(); v != nullptr; v = v->superview()) ++depth;
    EXPECT_EQ(depth, 90);
}
