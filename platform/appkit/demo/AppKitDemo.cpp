// A window built on the AppKit layer: a menu bar, drawn panels, stock controls. Shown on screen
// when a display is there; "--snapshot DIR" writes it to PNG headless; "--self-test DIR" shows it,
// compares the on-screen pixels with a headless rendering and exits with the result.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Bitmap.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Palette.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/ProgressIndicator.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/TextView.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/runloop/RunLoop.h"

using namespace appkit;

namespace {

const Color kBackground = palette::windowBackground();
// Both the panel's fill and the self-test's colour check read this constant, so a new shade needs
// no change in the test.
const Color kPanel = Color::rgb255(62, 62, 66);

// Inside this unnamed namespace the name hides appkit::Panel, the window class. At global scope,
// as in main, a plain Panel would be ambiguous between the two.
class Panel final : public View {
public:
    Panel(Rect f, std::string title) : View(f), title_(std::move(title)) {}
    // The rectangle passed in is ignored and the whole panel is drawn from its bounds. With y
    // running up, a panel 380 tall has its title between y = 356 and 374, just under the top edge.
    void drawRect(const Rect&) override {
        setFillColor(kPanel);
        fillPath(BezierPath::roundedRect(bounds(), 6, 6));
        TextAttributes a;
        a.font = fonts::helveticaNeueMedium(12);
        a.color = Color::calibratedRGB(0.85, 0.85, 0.88);
        a.alignment = TextAlignment::Center;
        drawString(title_, {0, bounds().maxY() - 24, bounds().width(), 18}, a);
    }

private:
    std::string title_;
};

class Meter final : public View {
public:
    // Flipped, so y = 0 is the top edge; drawRect's arithmetic counts on that to stack the
    // segments upwards from the bottom.
    Meter(Rect f, double level) : View(f), level_(level) { setFlipped(true); }
    void drawRect(const Rect&) override {
        const Rect b = bounds();
        for (int i = 0; i < 20; ++i) {
            // Segment 0 is the lowest: in a meter 300 tall each takes 15 points, so segment 0
            // starts at y = 285 and segment 19 at 0.
            const double y = b.height() - (i + 1) * (b.height() / 20);
            // A segment lights as soon as the level passes its lower end: 0.57 × 20 = 11.4 lights
            // segments 0 to 11, twelve in all. Of the lit ones, 0 to 12 are green, 13 to 16 yellow
            // and 17 to 19 red.
            const bool lit = i < level_ * 20;
            setFillColor(!lit ? Color::rgb255(30, 30, 32) : i >= 17 ? Color::rgb255(230, 60, 50) : i >= 13 ? Color::rgb255(240, 200, 40) : Color::rgb255(60, 200, 90));
            rectFill({1, y + 1, b.width() - 2, b.height() / 20 - 2});
        }
    }

private:
    double level_;
};

class Controller final : public ApplicationDelegate {
public:
    // Actions are tied to their handlers by name, so these strings must match the ones given to
    // setAction and addItem below, colon included. The first handler uses status_, which is null
    // until applicationDidFinishLaunching has made the label. The two dialogs ignore what runModal
    // returns, so choosing a button or a file changes nothing in the demo.
    explicit Controller(std::string selfTest) : selfTest_(std::move(selfTest)) {
        setActionHandler("okPressed:", [this](Object*) { status_->setStringValue("OK pressed"); });
        setActionHandler("showAlert:", [](Object*) {
            Alert a;
            a.messageText = "Save Current Snapshot?";
            a.informativeText = "Changes will be lost if you don\u2019t save them.";
            a.addButtonWithTitle("Save");
            a.addButtonWithTitle("Cancel");
            a.addButtonWithTitle("Don't Save");
            a.runModal();
        });
        setActionHandler("openDocument:", [](Object*) {
            OpenPanel p;
            p.allowedFileTypes = {"zmr"};
            p.runModal();
        });
    }

    void applicationDidFinishLaunching() override {
        // This is the content's rectangle, with the title bar on top of it. The two panels fill it
        // with margins of 20: 20 + 280 + 20 + 300 + 20 = 640 across and 20 + 380 + 20 = 420 up.
        // The self-test samples a fixed point, so moving the left panel means checking that point
        // too.
        window_ = Window::make(Rect{200, 200, 640, 420},
                               WindowStyle::Titled | WindowStyle::Closable | WindowStyle::Miniaturizable | WindowStyle::Resizable);
        window_->setTitle("AppKit Demo");
        window_->setBackgroundColor(kBackground);
        window_->setShowsMainMenu(true);
        auto content = window_->contentView();

        auto left = std::make_shared<Panel>(Rect{20, 20, 280, 380}, "Controls");
        content->addSubview(left);
        auto ok = Button::pushButton("OK", {160, 20, 100, 32});
        ok->setKeyEquivalent("\r");
        ok->setAction("okPressed:");
        left->addSubview(ok);
        auto alert = Button::pushButton("Alert…", {20, 20, 120, 32});
        alert->setAction("showAlert:");
        left->addSubview(alert);
        auto check = Button::checkBox("Do not show this message again", {20, 70, 260, 20});
        left->addSubview(check);
        auto field = std::make_shared<TextField>(Rect{20, 110, 100, 22});
        auto fmt = std::make_shared<NumberFormatter>();
        fmt->maximumFractionDigits = 1;
        field->setFormatter(fmt);
        field->setDoubleValue(-12.5);
        left->addSubview(field);
        auto spinner = std::make_shared<ProgressIndicator>(Rect{140, 106, 28, 28});
        spinner->setStyle(ProgressIndicator::Style::Spinning);
        left->addSubview(spinner);
        spinner->startAnimation();
        auto bar = std::make_shared<ProgressIndicator>(Rect{20, 150, 240, 12});
        bar->setDoubleValue(62);
        left->addSubview(bar);
        auto pop = std::make_shared<PopUpButton>(Rect{20, 180, 240, 26});
        pop->addItemWithTitle("Internal clock", 1);
        pop->addItemWithTitle("Word clock", 2);
        left->addSubview(pop);
        // Kept in a member because the okPressed: handler writes to it later.
        status_ = TextField::label("Ready", {20, 220, 240, 20});
        status_->setTextColor(Color::white());
        left->addSubview(status_);
        auto note = std::make_shared<TextView>(Rect{20, 250, 240, 90});
        // A clear background lets the panel's fill show behind the text.
        note->setBackgroundColor(Color::clear());
        note->setTextColor(Color::calibratedRGB(0.8, 0.8, 0.8));
        note->setFont(fonts::helveticaNeue(11));
        note->setString("Every view here is drawn by the layer itself; the same tree renders on screen and headless.");
        left->addSubview(note);

        auto right = std::make_shared<Panel>(Rect{320, 20, 300, 380}, "Meters");
        content->addSubview(right);
        // The levels run from 0.3 to 0.93, so the last meter lights 19 segments and shows all
        // three colours. It ends at x = 20 + 7 × 34 + 24 = 282, inside the panel's 300.
        for (int i = 0; i < 8; ++i) right->addSubview(std::make_shared<Meter>(Rect{20.0 + i * 34, 40, 24, 300}, 0.3 + 0.09 * i));

        buildMenu();
        window_->makeKeyAndOrderFront();

        // The test waits half a second on the run loop, which gives the window time to appear and
        // be painted before its pixels are grabbed. The callback holds a bare this; main's shared
        // pointer keeps the controller alive until run has returned.
        if (!selfTest_.empty()) platform::RunLoop::main().after(platform::milliseconds(500), [this] { runSelfTest(); });
    }

    // One window: closing it ends the program.
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }

    bool passed = true;

private:
    // The bar's own items have an empty action and key because they only carry submenus. Of the
    // entries below them, showAlert: and openDocument: are handled by this controller; it
    // registers no handler for the others.
    void buildMenu() {
        auto bar = std::make_shared<Menu>("Main Menu");
        auto appMenu = std::make_shared<Menu>("AppKit Demo");
        appMenu->addItem("Show Alert", "showAlert:", "l");
        appMenu->addItem(MenuItem::separator());
        appMenu->addItem("Quit AppKit Demo", "terminate:", "q");
        bar->addItem("AppKit Demo", "", "")->setSubmenu(appMenu);
        auto file = std::make_shared<Menu>("File");
        file->addItem("Open Snapshot", "openDocument:", "o");
        bar->addItem("File", "", "")->setSubmenu(file);
        auto win = std::make_shared<Menu>("Window");
        win->addItem("Minimize", "performMiniaturize:", "m");
        win->addItem("Zoom", "performZoom:", "");
        win->addItem("Close", "performClose:", "w");
        bar->addItem("Window", "", "")->setSubmenu(win);
        Application::shared().setMainMenu(bar);
    }

    void runSelfTest() {
        auto* host = window_->host();
        const bool shown = host && host->isShownOnScreen();
        const bool menu = host && host->hasMenuBar();
        std::error_code ec;
        // With the error code passed in, a folder that cannot be made does not throw; the test
        // goes on, and its outcome rests on the pictures.
        std::filesystem::create_directories(selfTest_, ec);
        const std::string screenPng = selfTest_ + "/on-screen.png", headlessPng = selfTest_ + "/headless.png";
        const bool grabbed = host && host->grabToPNG(screenPng);
        window_->writePNG(headlessPng);
        auto onScreen = Image::fromFile(screenPng);
        auto headless = Image::fromFile(headlessPng);
        // A point inside the left panel, away from its controls, in both pictures.
        const int x = 30, yFromTop = 40;
        // The grabbed picture is sampled as starting at the content's top, while the headless one
        // covers the whole frame. The same point therefore lies 28 rows lower there: row 40 on
        // screen is row 68 headless.
        const double titleBar = Window::kTitleBarHeight;
        bool same = false;
        if (onScreen && headless) {
            const Color a = onScreen->pixel(x, yFromTop);
            const Color b = headless->pixel(x, yFromTop + static_cast<int>(titleBar));
            // Channels may differ by less than 0.02, about 5 steps of 255. The last comparison
            // ties the pixel to the panel's fill, since two pictures blank in the same way would
            // also match each other.
            same = std::fabs(a.red() - b.red()) < 0.02 && std::fabs(a.green() - b.green()) < 0.02 &&
                   std::fabs(a.blue() - b.blue()) < 0.02 && std::fabs(a.red() - kPanel.red()) < 0.02;
        }
        std::printf("shown on screen: %s\nmenu bar: %s\ngrabbed: %s\non-screen pixels match headless: %s\n",
                    shown ? "yes" : "no", menu ? "yes" : "no", grabbed ? "yes" : "no", same ? "yes" : "no");
        // Set before terminate, because main turns it into the exit code once run is over.
        passed = shown && menu && grabbed && same;
        Application::shared().terminate(nullptr);
    }

    std::string selfTest_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<TextField> status_;
};

}  // namespace

int main(int argc, char** argv) {
    platform::ProgramStart start({.name = "appkit-demo",
                                  .bundleIdentifier = "com.zelmarworks.AppKitDemo",
                                  .displayName = "AppKit Demo",
                                  .synopsis = "appkit-demo [--snapshot DIR | --self-test DIR]",
                                  .description = "A window of the view layer with its menu bar.\n",
                                  .window = true});
    std::string selfTest;
    // An empty folder name is refused, so a non-empty selfTest later on means that the option was
    // given.
    start.option("--self-test", "DIR",
                 "show the window, compare its on-screen pixels with a headless rendering (PNGs into DIR), "
                 "exit 0 when they match",
                 [&](const std::string& v, std::string& why) {
                     selfTest = v;
                     why = "give a folder";
                     return !v.empty();
                 });
    // Parsing fills selfTest through the reference captured above, so the controller, which takes
    // a copy, must be made after it. A value from parse ends the program here, before any window
    // exists.
    if (auto exit = start.parse(argc, argv)) return *exit;
    auto controller = std::make_shared<Controller>(selfTest);
    Application::shared().setDelegate(controller);
    const int status = Application::shared().run(start);
    // In a self-test the verdict replaces the status from run.
    if (!selfTest.empty()) return controller->passed ? 0 : 1;
    return status;
}
