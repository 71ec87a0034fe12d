// The plug-in's dialog requests ("Zdlg") shown in the driver-dialog window.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "catalogue/ZelmarModel.h"
#include "helper/tests/HelperTestSupport.h"
#include "platform/appkit/Event.h"

namespace zelmar::helper::test {
namespace {

namespace cat = catalogue;
using platform::PlistDictionary;
using platform::PlistValue;

class DriverDialogs : public HelperFixture {
protected:
    void request(AudioObjectID device, PlistDictionary d) {
        emulator->changeFromUnit(device, {cat::kDriverDialogBox, cat::kScopeGlobal, 0}, EmulatedValue::dictionary(std::move(d)));
        drain();
    }
    DialogWindow& window() { return *windows().driverDialogWindow; }
    // The first unit goes and comes back, each change heard.
    void replugFirstUnit() {
        const uint32_t unit = unitID(0);
        ASSERT_TRUE(emulator->unplugUnit(unit));
        drain();
        ASSERT_TRUE(emulator->plugUnit(unit));
        drain();
    }
};

TEST_F(DriverDialogs, WellFormedRequestsOnly) {
    struct Case {
        const char* what;
        PlistDictionary request;
        bool shown;
    } cases[] = {
        {"text, style and ID", {{"messageText", "Hello"}, {"alertStyle", 0}, {"dialogID", 4}}, true},
        {"numbers may be reals", {{"messageText", "Hello"}, {"alertStyle", 1.0}, {"dialogID", 2.0}}, true},
        {"no style", {{"messageText", "Hello"}, {"dialogID", 4}}, false},
        {"no ID", {{"messageText", "Hello"}, {"alertStyle", 0}}, false},
        {"a style that is a string", {{"messageText", "Hello"}, {"alertStyle", "0"}, {"dialogID", 4}}, false},
        {"an ID that is a string", {{"messageText", "Hello"}, {"alertStyle", 0}, {"dialogID", "4"}}, false},
        {"no text", {{"infoText", "Hello"}, {"alertStyle", 0}, {"dialogID", 4}}, false},
        {"a text that is no string", {{"messageText", 5}, {"alertStyle", 0}, {"dialogID", 4}}, false},
        {"empty", {}, false},
    };
    launch("FacetC");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window().close();
        window().dialogView->textLabel->setStringValue("");
        request(device(), c.request);
        EXPECT_EQ(window().isVisible(), c.shown);
        EXPECT_EQ(window().dialogView->textLabel->stringValue(), c.shown ? "Hello" : "");
    }
}

TEST_F(DriverDialogs, TheWindowAndItsButton) {
    launch("FacetC");
    appkit::Application::shared().deactivate();  // the user works in another program
    ASSERT_TRUE(emulator->postDriverDialog(device(), "Please reconnect the unit.", 0, 1, "Never shown"));
    drain();
    EXPECT_EQ(visibleDialogs(), std::vector<std::string>{"Zelmar"});
    EXPECT_EQ(window().dialogView->textLabel->stringValue(), "Please reconnect the unit.");
    EXPECT_EQ(window().dialogView->yesButton->title(), "OK");
    EXPECT_TRUE(window().dialogView->noButton->isHidden());
    EXPECT_TRUE(window().dialogView->doNotShowButton->isHidden());
    EXPECT_FALSE(appkit::Application::shared().keyWindow()) << "shown without taking the focus";
    window().dialogView->yesButton->performClick();
    EXPECT_FALSE(window().isVisible());
    // The same request again is shown again; the close box hides it as well.
    ASSERT_TRUE(emulator->postDriverDialog(device(), "Please reconnect the unit.", 0, 1));
    drain();
    EXPECT_TRUE(window().isVisible());
    window().performClose();
    EXPECT_FALSE(window().isVisible());
}

// Every message the driver sends is read and answered on its own, in the order sent, however it
// comes: each arrival below brings messages 1, 2 and 3. The user then turns to the helper and
// answers what is on top, with OK, the close box and Return in turn.
enum class Arrival {
    OnAQuietScreen,
    OverTheFirmwareWarningWithTheKeyboard,
    WhileTheUserWorksInAnotherProgram,
    WhileTheOneUpIsMiniaturized,
    FromTwoDevicesWithAThirdPluggedInBetween,
    OneWaitingWhenItsDeviceArrives,
    AUnitGoingAndComingBackBetweenThem,
};
struct ArrivalCase {
    Arrival how;
    const char* name;
    const char* scenario;
};
void PrintTo(const ArrivalCase& c, std::ostream* out) { *out << c.name; }
const ArrivalCase arrivals[] = {
    {Arrival::OnAQuietScreen, "OnAQuietScreen", "FacetC"},
    {Arrival::OverTheFirmwareWarningWithTheKeyboard, "OverTheFirmwareWarningWithTheKeyboard", "FacetC;mismatch"},
    {Arrival::WhileTheUserWorksInAnotherProgram, "WhileTheUserWorksInAnotherProgram", "FacetC"},
    {Arrival::WhileTheOneUpIsMiniaturized, "WhileTheOneUpIsMiniaturized", "FacetC"},
    {Arrival::FromTwoDevicesWithAThirdPluggedInBetween, "FromTwoDevicesWithAThirdPluggedInBetween", "FacetC,FacetA"},
    {Arrival::OneWaitingWhenItsDeviceArrives, "OneWaitingWhenItsDeviceArrives", "FacetC"},
    {Arrival::AUnitGoingAndComingBackBetweenThem, "AUnitGoingAndComingBackBetweenThem", "FacetC"},
};

class DriverMessages : public DriverDialogs, public ::testing::WithParamInterface<ArrivalCase> {
protected:
    void send(int n, size_t system = 0) {
        ASSERT_TRUE(emulator->postDriverDialog(device(system), "Message number " + std::to_string(n), 0, 1));
        drain();
    }
    void arrive(Arrival how) {
        auto& app = appkit::Application::shared();
        switch (how) {
        case Arrival::OnAQuietScreen:
            for (int n = 1; n <= 3; ++n) send(n);
            break;
        case Arrival::OverTheFirmwareWarningWithTheKeyboard:
            app.activate();
            windows().firmwareWindow->makeKeyWindow();
            for (int n = 1; n <= 3; ++n) send(n);
            EXPECT_TRUE(windows().firmwareWindow->isVisible());
            break;
        case Arrival::WhileTheUserWorksInAnotherProgram:
            app.deactivate();
            for (int n = 1; n <= 3; ++n) send(n);
            EXPECT_FALSE(app.keyWindow());
            break;
        case Arrival::WhileTheOneUpIsMiniaturized:
            send(1);
            window().miniaturize();
            send(2);
            EXPECT_FALSE(window().isMiniaturized()) << "a new message brings the one up back";
            send(3);
            break;
        case Arrival::FromTwoDevicesWithAThirdPluggedInBetween:
            send(1, 0);
            send(2, 1);
            // The dialog manager hears of the new unit and restarts its chain.
            emulator->addSystem({cat::ZelmarModel::FacetB});
            drain();
            clock.advance(10);
            send(3, 0);
            break;
        case Arrival::OneWaitingWhenItsDeviceArrives: {
            send(1);
            const auto second = emulator->addSystem({cat::ZelmarModel::FacetB});
            emulator->postDriverDialog(second, "Message number 2", 0, 1);
            drain();
            send(3);
            break;
        }
        case Arrival::AUnitGoingAndComingBackBetweenThem: {
            send(1);
            ASSERT_NO_FATAL_FAILURE(replugFirstUnit());
            clock.advance(10);
            send(2);
            send(3);
            break;
        }
        }
    }
    // The texts read, in order, until no message is left.
    std::vector<std::string> readAndAnswerEach() {
        auto& app = appkit::Application::shared();
        if (window().isMiniaturized()) window().deminiaturize();
        if (!window().isKeyWindow()) {
            app.activate();
            window().makeKeyAndOrderFront();
        }
        std::vector<std::string> read;
        for (int i = 0; window().isVisible() && i < 6; ++i) {
            SCOPED_TRACE("answer " + std::to_string(i + 1));
            // Each next message comes with the keyboard: a key answers the message the user sees.
            EXPECT_TRUE(window().isKeyWindow());
            read.push_back(window().dialogView->textLabel->stringValue());
            if (i % 3 == 0) window().dialogView->yesButton->performClick();
            if (i % 3 == 1) window().performClose();
            if (i % 3 == 2) {
                appkit::Event ret = appkit::Event::key(appkit::EventType::KeyDown, appkit::KeyCode::Return, "\r");
                app.sendEvent(ret);
            }
            drain();
        }
        return read;
    }
};

TEST_P(DriverMessages, EachIsReadAndAnsweredInTurn) {
    launch(GetParam().scenario);
    arrive(GetParam().how);
    const auto up = visibleDialogs();
    EXPECT_EQ(std::count(up.begin(), up.end(), "Zelmar"), 1) << "one message at a time";
    const auto startedBefore = launched();
    EXPECT_EQ(readAndAnswerEach(), (std::vector<std::string>{"Message number 1", "Message number 2", "Message number 3"}));
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(launched(), startedBefore) << "a key meant for a message answered another dialog";
}
INSTANTIATE_TEST_SUITE_P(Arrivals, DriverMessages, ::testing::ValuesIn(arrivals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverDialogs, ARequestWaitingAtArrivalIsShownAndRemovedDevicesAreNotHeard) {
    launch("FacetC");
    // A system plugged in with a request already set: shown when the device is reported. The
    // system device is none of the four unit models, yet its requests are shown.
    const auto second = emulator->addSystem({cat::ZelmarModel::FacetB});
    emulator->postDriverDialog(second, "Waiting", 0, 1);
    drain();
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().dialogView->textLabel->stringValue(), "Waiting");
    window().close();
    ASSERT_TRUE(emulator->unplugDevice(second));
    drain();
    emulator->postDriverDialog(second, "Gone", 0, 1);
    drain();
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(window().dialogView->textLabel->stringValue(), "Waiting");
}

// The driver's message comes while the firmware warning has the keyboard: it lies clear of the
// warning and takes the keyboard, so Return answers the message on top, not the warning's Update;
// answered, it leaves the keyboard to the warning. After a replug the warning asks again, and the
// message, which the device that went took with it, does not.
TEST_F(DriverDialogs, AMessageOverTheFirmwareWarningLiesClearOfItAndTakesTheKeyboard) {
    launch("FacetC;mismatch");
    auto& firmware = *windows().firmwareWindow;
    ASSERT_TRUE(firmware.isVisible());
    auto& app = appkit::Application::shared();
    app.activate();
    firmware.makeKeyWindow();
    ASSERT_TRUE(emulator->postDriverDialog(device(), "Please restart the computer now", 0, 1));
    drain();
    ASSERT_EQ(visibleDialogs(), (std::vector<std::string>{"Firmware Mismatch", "Zelmar"}));
    EXPECT_FALSE(window().frame().intersects(firmware.frame()));
    EXPECT_TRUE(window().isKeyWindow());
    appkit::Event ret = appkit::Event::key(appkit::EventType::KeyDown, appkit::KeyCode::Return, "\r");
    app.sendEvent(ret);
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(launched().empty()) << "the warning's Update was pressed";
    EXPECT_TRUE(firmware.isKeyWindow());

    ASSERT_NO_FATAL_FAILURE(replugFirstUnit());
    clock.advance(10);
    EXPECT_EQ(visibleDialogs(), std::vector<std::string>{"Firmware Mismatch"});
}

}  // namespace
}  // namespace zelmar::helper::test
