/*
 * Builds the About box: a view with fixed text rows and two unit blocks, and the panel that holds
 * it. The view's constructor creates and places every label, with the unit rows hidden. populate()
 * then subscribes to the offline flag of each device in the shared audioDevices list, and each
 * change leads to refreshContent(), which rewrites the driver line and both blocks. Because the
 * subscriptions cover the devices listed at that moment, populate() has to run again when the list
 * changes.
 */
#include "control/shell/AboutWindow.h"

#include "control/access/AudioDevices.h"
#include "control/access/MainWindowCommands.h"
#include "control/access/MenuItemState.h"
#include "control/toolkit/ToolkitResources.h"
#include "device-model/AudioDevice.h"
#include "device-model/CoreAudioBoolProperty.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/foundation/Bundle.h"

namespace zelmar {
namespace {

// The lines of the box: x 145, 230 wide.
constexpr double kLabelX = 145;
constexpr double kLabelWidth = 230;

// The frame takes the image's own size. If no image is found the view is 0 by 0, so the rest of
// the box is still built.
std::shared_ptr<CustomNSImageView> imageView(const std::string& name, appkit::Point origin) {
    auto image = toolkitImageNamed(name);
    auto view = std::make_shared<CustomNSImageView>(
        appkit::Rect{origin.x, origin.y, image ? image->size().width : 0, image ? image->size().height : 0});
    view->setImage(image);
    view->setImageAlignment(appkit::ImageAlignment::TopLeft);
    return view;
}

}  // namespace

AboutView::AboutView(appkit::Rect) : View(appkit::Rect{}) {
    // The list holds the members' addresses so that the assignment fills the members themselves. A
    // label missing here would stay null and be dereferenced in the row loop below.
    for (auto* label : {&zelmarLabel, &softwareLabel, &driverLabel, &unitA, &hardwareLabelA, &firmwareLabelA,
                        &FPGALabelA, &uidLabelA, &unitB, &hardwareLabelB, &firmwareLabelB, &FPGALabelB, &uidLabelB,
                        &copyrightLabel, &rightsLabel})
        *label = std::make_shared<CustomNSTextView>();
    // The rectangle passed in is ignored. With titlebarHeight at 20 the view is 410 by 340, the
    // extra strip lying under the title bar.
    setFrame({0, 0, 410, titlebarHeight + 320});
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::deviceRGB(0, 0, 0));

    // Added first so that the icon and the labels lie above it.
    backgroundImage = imageView("facet-control-about-background", {0, 0});
    addSubview(backgroundImage);
    appIcon = imageView("facet-control-app-icon-about", {20, titlebarHeight + 20});
    addSubview(appIcon);

    // Stays in use when the bundle has no CFBundleVersion or its value is not a string.
    std::string version = "1.2.3";
    const auto info = platform::Bundle::main().infoDictionary();
    if (const auto* v = info.find("CFBundleVersion"); v && v->string()) version = *v->string();

    struct Row {
        std::shared_ptr<CustomNSTextView> label;
        double y, height;
        std::string text;
        bool shown;
    };
    // The rows copy the label pointers, so the labels must exist by now. Block B repeats block A
    // 72 lower: the headings are at 116 and 188, the UID lines at 164 and 236.
    const Row rows[] = {
        {zelmarLabel, 40, 40, "Zelmar Control", true},
        {softwareLabel, 65, 20, "App Software Version: " + version, true},
        {driverLabel, 77, 20, "No Devices", true},
        {unitA, 116, 20, "Unit:", false},
        {hardwareLabelA, 128, 20, "Hardware Rev:", false},
        {firmwareLabelA, 140, 20, "Main Firmware:", false},
        {FPGALabelA, 152, 20, "FPGA Firmware:", false},
        {uidLabelA, 164, 20, "UID:", false},
        {unitB, 188, 20, "Unit:", false},
        {hardwareLabelB, 200, 20, "Hardware Rev:", false},
        {firmwareLabelB, 212, 20, "Main Firmware:", false},
        {FPGALabelB, 224, 20, "FPGA Firmware:", false},
        {uidLabelB, 236, 20, "UID:", false},
        {copyrightLabel, 296, 20, "Copyright \u00A9 Zelmar Works", true},
        {rightsLabel, 308, 20, "All rights reserved.", true},
    };
    for (const auto& row : rows) {
        auto& l = *row.label;
        l.setFrame({kLabelX, row.y, kLabelWidth, row.height});
        // Rows within a block are 12 apart but 20 high, so their frames overlap; an opaque
        // background would cover part of the row above.
        l.setBackgroundColor(appkit::Color::clear());
        l.setEditable(false);
        l.setSelectable(false);
        l.setTextColor(appkit::Color::white());
        l.setAlignment(appkit::TextAlignment::Left);
        l.setFont(appkit::fonts::helveticaNeue(10));
        l.setString(row.text);
        l.setHidden(!row.shown);
        addSubview(row.label);
    }
    // Must follow the loop, which gives every label size 10.
    zelmarLabel->setFont(appkit::fonts::helveticaNeue(16));
}

void AboutView::populate() {
    // The callbacks hold the view weakly, so a subscription neither keeps it alive nor touches it
    // once it is gone.
    std::weak_ptr<appkit::Object> weak = weakSelf();
    // Drops the earlier subscriptions first; otherwise a second call would register twice for the
    // same device.
    populated_.clear();
    for (const auto& device : audioDevices)
        populated_.add(device->offline(), "About", [weak] {
            if (auto self = std::dynamic_pointer_cast<AboutView>(weak.lock())) self->refreshContent();
        });
    refreshContent();
}

void AboutView::hide(const UnitBlock& block) {
    for (const auto& l : {block.heading, block.hardware, block.firmware, block.fpga, block.uid}) l->setHidden(true);
}

void AboutView::fill(const UnitBlock& block, const std::shared_ptr<AudioDevice>& device) {
    // The flag has three states: not read, offline and online. A block not filled before stays
    // hidden in the first.
    const auto offline = device->offline()->value();
    // A flag not read yet leaves the block as it was rather than guessing.
    if (!offline) return;
    block.heading->setString("Unit: " + device->friendlyName(false));
    block.heading->setHidden(false);
    // The hardware line carries the word "Offline" under the heading. The other lines keep their
    // old text while hidden, and all four are rewritten and shown once the unit is online again.
    if (*offline) {
        block.hardware->setString("Offline");
        block.hardware->setHidden(false);
        for (const auto& l : {block.firmware, block.fpga, block.uid}) l->setHidden(true);
        return;
    }
    const auto versions = device->getFirmwareVersion();
    block.hardware->setString("Hardware Rev: " + versions.hardwareRev);
    block.firmware->setString("Main Firmware: " + versions.mainFirmware);
    block.fpga->setString("FPGA Firmware: " + versions.fpgaFirmware);
    block.uid->setString("UID: " + versions.uid);
    for (const auto& l : {block.hardware, block.firmware, block.fpga, block.uid}) l->setHidden(false);
}

void AboutView::refreshContent() {
    // Has to return before front() below, which needs at least one entry.
    if (audioDevices.empty()) {
        hide(blockA());
        hide(blockB());
        driverLabel->setString("No Devices");
        return;
    }
    driverLabel->setString("Driver Version: " + audioDevices.front()->getDriverVersionString());
    fill(blockA(), audioDevices.front());
    // Hides what an earlier refresh with two devices left behind. Entries past the second are not
    // shown.
    if (audioDevices.size() < 2)
        hide(blockB());
    else
        fill(blockB(), audioDevices[1]);
}

void AboutView::keyDown(appkit::Event& event) {
    // Escape is the window's (it closes the box); the other keys work the units as in the
    // primary window.
    if (event.keyCode == appkit::KeyCode::Escape) {
        // The view may not be in a window. Otherwise this leads to the "cancelOperation:" handler
        // that didMake() sets.
        if (auto* w = window()) w->cancelOperation();
        return;
    }
    if (auto* commands = mainWindowCommands()) commands->keyDown(event);
}

void AboutView::keyUp(appkit::Event& event) {
    // Releases take the same path as presses, so the commands can see the end of a key they were
    // given.
    if (auto* commands = mainWindowCommands()) commands->keyUp(event);
}

void AboutView::drawRect(const appkit::Rect&) {
    appkit::setFillColor(appkit::Color::deviceRGB(62.0 / 255, 62.0 / 255, 62.0 / 255));
    appkit::rectFill({150, 100, 230, 1});
    appkit::rectFill({150, 250, 230, 1});
}

AboutWindow::AboutWindow(appkit::Rect contentRect, unsigned styleMask, bool defer)
    : Panel(contentRect, styleMask, defer), aboutView(std::make_shared<AboutView>()) {
    setTitle("About Window");
    // The title is never shown; the desktop names the window as the menu item that opens it.
    setWindowSystemTitle("About Zelmar Control");
    setOpaque(false);
    center();
    setMovableByWindowBackground(true);
    setBackgroundColor(appkit::Color::clear());
}

void AboutWindow::didMake() {
    Panel::didMake();
    // A button the style mask leaves out may be null, hence the check.
    for (auto b : {appkit::WindowButton::Miniaturize, appkit::WindowButton::Zoom})
        if (auto button = standardWindowButton(b)) button->setHidden(true);
    // Lets the same panel be shown again after it was closed.
    setReleasedWhenClosed(false);
    setContentView(aboutView);
    setTitleVisibility(appkit::TitleVisibility::Hidden);
    setTitlebarAppearsTransparent(true);
    // Adds to the existing mask, so the styles given at creation stay. The content then reaches
    // under the transparent title bar.
    setStyleMask(styleMask() | appkit::WindowStyle::FullSizeContentView);
    setFloatingPanel(true);
    // Escape closes the box, as Ctrl+W does, whichever view holds the keys.
    setActionHandler("cancelOperation:", [this](appkit::Object*) { performClose(); });
}

void AboutWindow::close() {
    Panel::close();
    // The item is looked up by its menu and title, so both texts must match the menu's.
    setMenuItemState("Zelmar Control", "About Zelmar Control", 0);
}

}  // namespace zelmar
