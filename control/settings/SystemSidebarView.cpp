/*
 * Builds the system settings column, places its rows and ties their menus to the system device.
 * Three tables run in parallel by row index: the texts, the vertical steps and the list from
 * rows(), so they must keep one order. The constructor creates the views with placeholder titles;
 * populate() then binds the menus and subscribes to the status text, which hardwareSync() copies
 * into the label. A menu that hides or shows takes its caption along and asks for a redraw, and
 * drawRect() reads the positions that layout() gave the buttons.
 */
#include "control/settings/SystemSidebarView.h"

#include "catalogue/ModelTable.h"
#include "control/access/AudioDevices.h"
#include "control/access/MainWindowCommands.h"
#include "control/binding/MenuBinding.h"
#include "control/settings/SettingsRows.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar {

namespace {

// In the order of the rows from the top.
constexpr settings::RowText kSystemRowTexts[] = {
    {"Master Device", "MasterDeviceMenu", "Master Device"},
    {"Clock Source", "ClockSourceMenu", "Internal"},
    {"Sample Rate", "SampleRateMenu", "44.1 kHz"},
    {"Peak Hold", "PeakHoldMenu", "2 Seconds"},
    {"Over Hold", "OverHoldMenu", "2 Seconds"},
    {"Talkback Source", "TalkbackSourceMenu", catalogue::modelInfo(catalogue::ZelmarModel::FacetB).displayName.data()},
    {"Talkback Destination", "TalkbackDestinationMenu", "Playback 1-2"},
    {"Keyboard Volume", "KeyboardVolumeMenu", "Main out"},
};
// What a visible row adds to y: groups end after the master, sample-rate, over-hold and
// talkback-destination rows.
constexpr double kRowSteps[] = {50, 38, 50, 38, 50, 38, 50, 0};
// The drawn box and separators start at 11 and are 108 wide, which leaves 11 on the right as well:
// 11 + 108 + 11 = 130.
constexpr double kWidth = 130;

// Asks the user before the master unit changes; true to change it.
bool confirmMasterChange() {
    // The answer follows the order in which the buttons are added: Cancel is the first and Change
    // Master the second. Swapping the two calls would turn Cancel into consent. A response other
    // than the second button keeps the master.
    appkit::Alert alert;
    alert.alertStyle = appkit::AlertStyle::Warning;
    alert.messageText = "Are you sure you want to change the Master Device?";
    alert.informativeText = "Routing and monitoring are affected when a new Master Device is selected.";
    alert.addButtonWithTitle("Cancel");
    alert.addButtonWithTitle("Change Master");
    return alert.runModal() == appkit::ModalResponse::SecondButton;
}

}  // namespace

// The row titles are placeholders until populate() binds the menus. The index into kSystemRowTexts
// must be the row's place in rows(), because the loop in the body takes the caption and help key
// from that same index.
SystemSidebar::SystemSidebar()
    : CustomNSView({100, 100, kWidth, 100}),
      statusLabel(std::make_shared<CustomNSTextView>()),
      masterDeviceLabel(std::make_shared<CustomNSTextView>()),
      masterDeviceButton(settings::makeRowButton(11, kSystemRowTexts[0].title)),
      clockSourceLabel(std::make_shared<CustomNSTextView>()),
      clockSourceButton(settings::makeRowButton(11, kSystemRowTexts[1].title)),
      sampleRateLabel(std::make_shared<CustomNSTextView>()),
      sampleRateButton(settings::makeRowButton(11, kSystemRowTexts[2].title)),
      peakHoldLabel(std::make_shared<CustomNSTextView>()),
      peakHoldButton(settings::makeRowButton(11, kSystemRowTexts[3].title)),
      overHoldLabel(std::make_shared<CustomNSTextView>()),
      overHoldButton(settings::makeRowButton(11, kSystemRowTexts[4].title)),
      talkbackSourceLabel(std::make_shared<CustomNSTextView>()),
      talkbackSourceButton(settings::makeRowButton(11, kSystemRowTexts[5].title)),
      talkbackDestinationLabel(std::make_shared<CustomNSTextView>()),
      talkbackDestinationButton(settings::makeRowButton(11, kSystemRowTexts[6].title)),
      keyboardVolumeLabel(std::make_shared<CustomNSTextView>()),
      keyboardVolumeButton(settings::makeRowButton(11, kSystemRowTexts[7].title)) {
    setWantsLayer(true);
    const double w = frame().width();
    header = settings::makeHeader("System", w);
    addSubview(header);

    statusLabel->setFrame({0, ui::headerHeight + 26, w, 12});
    statusLabel->setBackgroundColor(appkit::Color::clear());
    statusLabel->setTextColor(appkit::Color::calibratedRGB(0.5, 0.5, 0.5));
    statusLabel->setString("No System");
    statusLabel->setAlignment(appkit::TextAlignment::Center);
    statusLabel->setFont(appkit::fonts::helveticaNeue(10));
    addSubview(statusLabel);
    statusLabel->setHoverHelpKey("SystemStatusDisplay");

    // Pairs row i with kSystemRowTexts[i]. The caption is 12 high and ends where its button
    // begins; layout() repeats this placement once the real heights are known.
    const auto all = rows();
    for (size_t i = 0; i < all.size(); ++i) {
        const auto& [label, button] = all[i];
        addSubview(button);
        settings::styleRowButton(*button, 10);
        label->setFrame({0, button->frame().minY() - 12, w, 12});
        settings::styleRowLabel(*label, kSystemRowTexts[i].label);
        addSubview(label);
        button->setHoverHelpKey(kSystemRowTexts[i].helpKey);
        label->setHoverHelpKey(kSystemRowTexts[i].helpKey);
    }
}

std::shared_ptr<SystemSidebar> SystemSidebar::make() { return std::make_shared<SystemSidebar>(); }

// A new row needs an entry at the same index here, in kSystemRowTexts and in kRowSteps. The test
// for i < 6 in layout() counts on this order too.
std::vector<SystemSidebar::Row> SystemSidebar::rows() const {
    return {{masterDeviceLabel, masterDeviceButton},
            {clockSourceLabel, clockSourceButton},
            {sampleRateLabel, sampleRateButton},
            {peakHoldLabel, peakHoldButton},
            {overHoldLabel, overHoldButton},
            {talkbackSourceLabel, talkbackSourceButton},
            {talkbackDestinationLabel, talkbackDestinationButton},
            {keyboardVolumeLabel, keyboardVolumeButton}};
}

void SystemSidebar::populate() {
    // The old subscriptions and bindings go before the device is looked up, so that a run that
    // finds no device leaves nothing tied to the previous one.
    populated_.clear();
    // The menus hold their bindings: a run lets go of the last run's.
    for (const auto& row : rows()) row.button->onClick = nullptr;
    auto device = settings::firstSystemDevice();
    if (!device) return;
    // shared_from_this() needs a sidebar already owned by a shared_ptr, so populate() cannot run
    // from the constructor. The callbacks keep weak pointers: the sidebar owns the buttons, and a
    // strong pointer held in a button's binding would keep the sidebar alive through its own
    // child.
    const std::weak_ptr<SystemSidebar> weak = std::static_pointer_cast<SystemSidebar>(shared_from_this());
    // Binds a row's menu to its setting; the caption hides and shows with the menu, and the
    // sidebar draws again (the master's separator goes with its row).
    const auto bind = [&](const Row& row, const auto& setting, MenuBinding::Options options) {
        options.alongHide = [weak, label = std::weak_ptr(row.label)](bool hidden) {
            auto sidebar = weak.lock();
            auto caption = label.lock();
            if (!sidebar || !caption) return;
            caption->setHidden(hidden);
            sidebar->setNeedsDisplay(true);
        };
        MenuBinding::bind(row.button, BoundChoice::of(setting), std::move(options));
    };
    // The clock sources and the talkback lists change with the unit's state: their menus are
    // filled again at each change.
    bind({clockSourceLabel, clockSourceButton}, device->clockSource(), {.refill = true});
    // The master row follows the unit too: a change made elsewhere shows at once. A change made
    // here is written only once the user confirms it.
    bind({masterDeviceLabel, masterDeviceButton}, device->masterDevice(), {.confirm = [master = std::weak_ptr(device->masterDevice())](int64_t chosen) {
             // Picking the master that is already selected asks nothing: with 1 selected, choosing
             // 1 passes at once and choosing 2 brings up the alert. If the setting is gone or has
             // no selection, the user is asked.
             const auto m = master.lock();
             const auto current = m ? m->selectedIndex() : std::nullopt;
             return (current && *current == chosen) || confirmMasterChange();
         }});
    bind({sampleRateLabel, sampleRateButton}, device->sampleRate(), {});
    bind({peakHoldLabel, peakHoldButton}, device->peakHoldMode(), {});
    bind({overHoldLabel, overHoldButton}, device->overHoldMode(), {});
    bind({keyboardVolumeLabel, keyboardVolumeButton}, device->keyboardVolumeControls(), {});
    bind({talkbackDestinationLabel, talkbackDestinationButton}, device->talkBackDestination(), {.refill = true});
    bind({talkbackSourceLabel, talkbackSourceButton}, device->talkBackSource(), {.refill = true});
    populated_.add(device->systemStatusText(), "FacetControl", [weak] {
        if (auto sidebar = weak.lock()) sidebar->hardwareSync();
    });
    // Shows the text the device holds now, without waiting for its next change.
    hardwareSync();
}

// Looks the device up again instead of keeping the one from populate(). A status without a value
// leaves the old text standing. The redraw is needed because drawRect() picks the dot's colour
// from this text.
void SystemSidebar::hardwareSync() {
    auto device = settings::firstSystemDevice();
    if (!device) return;
    if (const auto& status = device->systemStatusText()->value()) statusLabel->setString(*status);
    setNeedsDisplay(true);
}

// Starts at 75 below the header and adds each visible row's step: the master button lands at 75,
// clock source at 125, sample rate at 163, peak hold at 213.
void SystemSidebar::layout() {
    double y = ui::headerHeight + 75;
    const auto all = rows();
    for (size_t i = 0; i < all.size(); ++i) {
        const auto& [label, button] = all[i];
        label->setTextColor(settings::labelText());
        button->buttonColorOff = settings::buttonFill();
        button->textColor = settings::buttonText();
        button->strokeColor = settings::menuOutline();
        // The talkback-destination and keyboard-volume buttons stand one point further left.
        button->setFrameOrigin({i < 6 ? 11.0 : 10.0, y});
        // The caption is moved after its button, since its place is taken from the button's new
        // frame.
        label->setFrameOrigin({0, button->frame().minY() - 12});
        button->setOffline(false);
        // The qualified call runs the base class's layout and bypasses an override in the button's
        // own class.
        button->CustomNSView::layout();
        label->setAlphaValue(1);
        // A hidden row adds nothing, so the next one takes its place: without the master row the
        // clock source stands at 75 instead of 125.
        if (!label->isHidden()) y += kRowSteps[i];
    }
    if (auto* commands = mainWindowCommands()) commands->layout();
    setNeedsDisplay(true);
}

// The background is painted first because it would cover the status box, the dot and the
// separators.
void SystemSidebar::drawRect(const appkit::Rect& dirtyRect) {
    appkit::setFillColor(settings::background());
    appkit::rectFill(dirtyRect);
    appkit::setStrokeColor(settings::separator());
    appkit::strokePath(appkit::BezierPath::roundedRect({11, ui::headerHeight + 6, 108, 46}, 2, 2));
    // Compares the shown text exactly: "Ready" gives the green dot, and other texts, the initial
    // "No System" among them, give the red one.
    const bool ready = statusLabel->string() == "Ready";
    appkit::setFillColor(ready ? appkit::Color::rgb255(57, 181, 74) : appkit::Color::rgb255(237, 28, 36));
    // The dot spans 61 to 69, so its centre is 65, half of the sidebar's 130.
    appkit::fillPath(appkit::BezierPath::oval({61, ui::headerHeight + 12, 8, 8}));
    appkit::setFillColor(settings::separator());
    for (const auto& [label, button] : rows()) {
        // Three separators are drawn whatever their rows do, while the master's depends on its
        // caption being visible. Positions come from the button frames, so they are right once
        // layout() has run.
        const bool always = button == sampleRateButton || button == overHoldButton || button == talkbackDestinationButton;
        const bool master = button == masterDeviceButton && !masterDeviceLabel->isHidden();
        if (always || master) appkit::rectFill({11, button->frame().maxY() + 12, 108, 1});
    }
}

}  // namespace zelmar
