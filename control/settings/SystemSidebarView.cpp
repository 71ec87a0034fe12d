#include "control/settings/SystemSidebarView.h"

#include "catalogue/ModelTable.h"
#include "control/access/AudioDevices.h"
#include "control/access/MainWindowCommands.h"
#include "control/settings/SettingsRows.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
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
constexpr double kWidth = 130;

}  // namespace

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

template <typename Property>
void SystemSidebar::writeChoice(size_t i, std::shared_ptr<Property> (AudioDevice::*property)()) {
    auto device = settings::firstSystemDevice();
    if (!device) return;
    const auto row = rows()[i];
    const int position = static_cast<int>(row.button->customMenuWindow()->menuView->selectedIndex());
    auto setting = ((*device).*property)();
    setting->setSelectedIndex(position);
    if (setting->selectedIndex() != position) showChoice(setting->selectedIndex(), row);
}

void SystemSidebar::masterChosen() {
    if (auto device = settings::firstSystemDevice())
        chooseMaster(*device, static_cast<int>(masterDeviceButton->customMenuWindow()->menuView->selectedIndex()));
}

std::shared_ptr<SystemSidebar> SystemSidebar::make() {
    auto sidebar = std::make_shared<SystemSidebar>();
    const std::weak_ptr<SystemSidebar> weak = sidebar;
    sidebar->masterDeviceButton->onClick = [weak](CustomButton&) {
        if (auto s = weak.lock()) s->masterChosen();
    };
    // The other rows in the order of rows().
    auto writes = [&weak](const std::shared_ptr<CustomMenuButton>& button, size_t row, auto property) {
        button->onClick = [weak, row, property](CustomButton&) {
            if (auto s = weak.lock()) s->writeChoice(row, property);
        };
    };
    writes(sidebar->clockSourceButton, 1, &AudioDevice::clockSource);
    writes(sidebar->sampleRateButton, 2, &AudioDevice::sampleRate);
    writes(sidebar->peakHoldButton, 3, &AudioDevice::peakHoldMode);
    writes(sidebar->overHoldButton, 4, &AudioDevice::overHoldMode);
    writes(sidebar->talkbackSourceButton, 5, &AudioDevice::talkBackSource);
    writes(sidebar->talkbackDestinationButton, 6, &AudioDevice::talkBackDestination);
    writes(sidebar->keyboardVolumeButton, 7, &AudioDevice::keyboardVolumeControls);
    return sidebar;
}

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

std::function<void()> SystemSidebar::weakly(void (SystemSidebar::*member)()) {
    std::weak_ptr<SystemSidebar> self = std::static_pointer_cast<SystemSidebar>(shared_from_this());
    return [self, member] {
        if (auto sidebar = self.lock()) ((*sidebar).*member)();
    };
}

void SystemSidebar::populate() {
    populated_.clear();
    auto device = settings::firstSystemDevice();
    if (!device) {
        clockHardwareSync();
        hardwareSync();
        return;
    }
    const auto sync = weakly(&SystemSidebar::hardwareSync);
    // Fills a row's menu, then follows its setting (also without a list, to hear when it arrives).
    const auto fill = [this](CustomMenuButton& button, const auto& property, std::function<void()> then) {
        button.populate(*property);
        populated_.add(property, "FacetControl", std::move(then));
    };
    // The master row follows the unit too: a change made elsewhere shows at once.
    fill(*masterDeviceButton, device->masterDevice(), sync);
    fill(*clockSourceButton, device->clockSource(), weakly(&SystemSidebar::clockHardwareSync));
    fill(*sampleRateButton, device->sampleRate(), sync);
    fill(*peakHoldButton, device->peakHoldMode(), sync);
    fill(*overHoldButton, device->overHoldMode(), sync);
    fill(*keyboardVolumeButton, device->keyboardVolumeControls(), sync);
    populated_.add(device->systemStatusText(), "FacetControl", sync);
    fill(*talkbackSourceButton, device->talkBackSource(), sync);
    fill(*talkbackDestinationButton, device->talkBackDestination(), sync);
    clockHardwareSync();
    hardwareSync();
}

void SystemSidebar::showChoice(const std::optional<int>& position, const Row& row) {
    if (!settings::menuCanShow(position, *row.button)) {
        row.button->setHidden(true);
        row.label->setHidden(true);
        return;
    }
    row.button->customMenuWindow()->menuView->setSelectedIndex(*position, Notify::No);
    row.button->setHidden(false);
    row.label->setHidden(false);
}

void SystemSidebar::clockHardwareSync() {
    auto device = settings::firstSystemDevice();
    if (!device) return;
    auto clock = device->clockSource();
    clockSourceButton->populate(*clock);
    showChoice(clock->selectedIndex(), {clockSourceLabel, clockSourceButton});
}

void SystemSidebar::hardwareSync() {
    auto device = settings::firstSystemDevice();
    if (!device) return;
    showChoice(device->masterDevice()->selectedIndex(), {masterDeviceLabel, masterDeviceButton});
    showChoice(device->sampleRate()->selectedIndex(), {sampleRateLabel, sampleRateButton});
    showChoice(device->peakHoldMode()->selectedIndex(), {peakHoldLabel, peakHoldButton});
    showChoice(device->overHoldMode()->selectedIndex(), {overHoldLabel, overHoldButton});
    showChoice(device->keyboardVolumeControls()->selectedIndex(), {keyboardVolumeLabel, keyboardVolumeButton});
    auto destination = device->talkBackDestination();
    talkbackDestinationButton->populate(*destination);
    showChoice(destination->selectedIndex(), {talkbackDestinationLabel, talkbackDestinationButton});
    auto source = device->talkBackSource();
    talkbackSourceButton->populate(*source);
    showChoice(source->selectedIndex(), {talkbackSourceLabel, talkbackSourceButton});
    if (const auto& status = device->systemStatusText()->value()) statusLabel->setString(*status);
    setNeedsDisplay(true);
}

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
        label->setFrameOrigin({0, button->frame().minY() - 12});
        button->setOffline(false);
        button->CustomNSView::layout();
        label->setAlphaValue(1);
        if (!label->isHidden()) y += kRowSteps[i];
    }
    if (auto* commands = mainWindowCommands()) commands->layout();
    setNeedsDisplay(true);
}

void SystemSidebar::drawRect(const appkit::Rect& dirtyRect) {
    appkit::setFillColor(settings::background());
    appkit::rectFill(dirtyRect);
    appkit::setStrokeColor(settings::separator());
    appkit::strokePath(appkit::BezierPath::roundedRect({11, ui::headerHeight + 6, 108, 46}, 2, 2));
    const bool ready = statusLabel->string() == "Ready";
    appkit::setFillColor(ready ? appkit::Color::rgb255(57, 181, 74) : appkit::Color::rgb255(237, 28, 36));
    appkit::fillPath(appkit::BezierPath::oval({61, ui::headerHeight + 12, 8, 8}));
    appkit::setFillColor(settings::separator());
    for (const auto& [label, button] : rows()) {
        const bool always = button == sampleRateButton || button == overHoldButton || button == talkbackDestinationButton;
        const bool master = button == masterDeviceButton && !masterDeviceLabel->isHidden();
        if (always || master) appkit::rectFill({11, button->frame().maxY() + 12, 108, 1});
    }
}

void SystemSidebar::chooseMaster(AudioDevice& device, int position) {
    auto master = device.masterDevice();
    const auto current = master->selectedIndex();
    if (current && *current == position) return;

    appkit::Alert alert;
    alert.alertStyle = appkit::AlertStyle::Warning;
    alert.messageText = "Are you sure you want to change the Master Device?";
    alert.informativeText = "Routing and monitoring are affected when a new Master Device is selected.";
    alert.addButtonWithTitle("Cancel");
    alert.addButtonWithTitle("Change Master");
    const Row row{masterDeviceLabel, masterDeviceButton};
    if (alert.runModal() == appkit::ModalResponse::SecondButton) {
        master->setSelectedIndex(position);
        if (master->selectedIndex() != position) showChoice(master->selectedIndex(), row);
        return;
    }
    // Cancelled: nothing is written and the menu shows the device's master again (or the row
    // hides when the device has none at the moment).
    showChoice(current, row);
}

}  // namespace zelmar
