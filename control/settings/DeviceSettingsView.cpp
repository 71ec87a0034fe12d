/*
 * Builds the column of device settings panels and keeps each panel in step with its unit. The
 * column makes one panel per entry of audioDevices and populates it, which binds the menus and the
 * switch to the unit. From then on changes lead to hardwareSync, which stacks the rows by what the
 * bindings left visible and then has the column lay itself out. The column in turn calls each
 * panel's layout, since a panel's height must be known before the next one can be placed. A panel
 * has to come from make(), because populate needs a shared owner and make() wires the clicks.
 */
#include "control/settings/DeviceSettingsView.h"

#include <algorithm>

#include "catalogue/ZelmarModel.h"
#include "control/binding/ButtonBinding.h"
#include "control/binding/MenuBinding.h"
#include "control/access/AudioDevices.h"
#include "control/access/DeviceViewAccess.h"
#include "control/access/MainWindowCommands.h"
#include "control/access/ModelPictures.h"
#include "control/settings/SettingsRows.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioSubDevice.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar {

namespace {

// In construction order: main format, main level, alternate level, optical in, optical out,
// optical 1, optical 2.
constexpr settings::RowText kDeviceRowTexts[] = {
    {"Main Output Format", "MainOutputFormatMenu", "Format"},
    {"Main Output Level", "MainOutputLevelMenu", "Level"},
    {"Alt Output Level", "AltOutputMenu", "Level"},
    {"Optical In Format", "OpticalINFormatMenu", "Opt In Format"},
    {"Optical Out Format", "OpticalOutFormatMenu", "Opt Out Format"},
    {"Optical 1 Format", "Optical1FormatMenu", "Opt 1 Format"},
    {"Optical 2 Format", "Optical2FormatMenu", "Opt 2 Format"},
};

appkit::Color orange() { return appkit::Color::rgb255(242, 101, 34); }

// The offline flag of a view with its overlay laid out at once, as the base view's layout does.
void setOfflineLook(CustomNSView& view, bool offline) {
    view.setOffline(offline);
    // The qualified name runs the base layout alone, even on a view that overrides layout(), so
    // the overlay follows the flag without setting off the view's own placement.
    view.CustomNSView::layout();
}

}  // namespace

// ---- Placing rows -------------------------------------------------------------------------------

void positionLabelButton(bool offline, CustomNSTextView& label, CustomMenuButton& button, double x, double y) {
    label.setTextColor(settings::labelText());
    button.buttonColorOff = settings::buttonFill();
    button.textColor = settings::buttonText();
    button.strokeColor = settings::menuOutline();
    button.setFrameOrigin({x, y});
    // The caption is placed from the button's frame, so the button has to be moved first: a button
    // at y 100 puts its caption at 88.
    label.setFrameOrigin({0, button.frame().minY() - 12});
    setOfflineLook(button, offline);
    // The caption gets no offline overlay of its own here, so it is faded to a quarter instead.
    label.setAlphaValue(offline ? 0.25 : 1);
}

// The caption may be null; then just the switch is placed and given its offline look.
void positionLabelButton(bool offline, CustomNSTextView* label, SquareCircleButton& button, double x, double y) {
    button.buttonColorOff = settings::buttonFill();
    button.textColor = settings::buttonText();
    button.setFrameOrigin({11, y});
    if (label) {
        label->setTextColor(settings::labelText());
        label->setFrameOrigin({x, button.frame().minY()});
    }
    setOfflineLook(button, offline);
    if (label) label->setAlphaValue(offline ? 0.25 : 1);
}

// ---- One unit's panel ---------------------------------------------------------------------------

DeviceSettingsView::DeviceSettingsView()
    : CustomNSView({100, 100, ui::deviceSidebarWidth, ui::setElsewhere}),
      systemIDButton(std::make_shared<CustomButton>(appkit::Rect{ui::setElsewhere, ui::setElsewhere, 108, 16}, "",
                                                    appkit::Color::black())),
      mainOutputFormatLabel(std::make_shared<CustomNSTextView>()),
      mainOutputFormatButton(settings::makeRowButton(ui::setElsewhere, kDeviceRowTexts[0].title)),
      mainOutputLevelLabel(std::make_shared<CustomNSTextView>()),
      mainOutputLevelButton(settings::makeRowButton(ui::setElsewhere, kDeviceRowTexts[1].title)),
      altOutputLevelLabel(std::make_shared<CustomNSTextView>()),
      altOutputLevelButton(settings::makeRowButton(ui::setElsewhere, kDeviceRowTexts[2].title)),
      opticalInFormatLabel(std::make_shared<CustomNSTextView>()),
      opticalInFormatButton(settings::makeRowButton(ui::setElsewhere, kDeviceRowTexts[3].title)),
      opticalOutFormatLabel(std::make_shared<CustomNSTextView>()),
      opticalOutFormatButton(settings::makeRowButton(ui::setElsewhere, kDeviceRowTexts[4].title)),
      optical1FormatLabel(std::make_shared<CustomNSTextView>()),
      optical1FormatButton(settings::makeRowButton(ui::setElsewhere, kDeviceRowTexts[5].title)),
      optical2FormatLabel(std::make_shared<CustomNSTextView>()),
      optical2FormatButton(settings::makeRowButton(ui::setElsewhere, kDeviceRowTexts[6].title)),
      analogInOptOutLabel(std::make_shared<CustomNSTextView>()),
      analogInOptOutButton(std::make_shared<SquareCircleButton>(appkit::Rect{11, ui::setElsewhere, 16, 16}, orange(), orange())),
      trashDeviceButton(std::make_shared<CustomImageButton>(appkit::Rect{ui::setElsewhere, ui::setElsewhere, 22, 22},
                                                            appkit::Color::clear(), "delete icon button",
                                                            "delete icon button")) {
    analogInOptOutButton->buttonColorOff = settings::buttonFill();
    analogInOptOutButton->buttonColorOn = orange();
    analogInOptOutButton->radius = 1;
    analogInOptOutButton->canToggle = true;
    analogInOptOutButton->buttonColorHover = settings::buttonText();
    analogInOptOutButton->buttonColorOff = settings::background();
    analogInOptOutButton->setHovered(false);

    setWantsLayer(true);
    const double w = frame().width();
    header = settings::makeHeader("Device", w);
    addSubview(header);
    // A starting icon, which hardwareSync replaces once the unit reports a model whose picture can
    // be found.
    iconImage = appkit::Image::named(std::string(modelIcon(catalogue::ZelmarModel::FacetA)));

    systemIDButton->setCustomFont(appkit::fonts::helveticaNeue(10));
    systemIDButton->buttonColorOff = settings::buttonFill();
    systemIDButton->textColor = settings::buttonText();
    systemIDButton->radius = 2;
    addSubview(systemIDButton);

    // Rows and texts are matched by index, so menuRows() and kDeviceRowTexts must keep the same
    // order and length. The constructor's titles and the index list in hardwareSync rely on that
    // order too.
    const auto rows = menuRows();
    for (size_t i = 0; i < rows.size(); ++i)
        addButtonAndLabel(*rows[i].button, *rows[i].label, kDeviceRowTexts[i].label, kDeviceRowTexts[i].helpKey);

    analogInOptOutLabel->setFrameSize({w, 9});
    settings::styleRowLabel(*analogInOptOutLabel, "Analog In-Optical Out");
    addSubview(analogInOptOutLabel);
    addSubview(analogInOptOutButton);
    analogInOptOutButton->setHoverHelpKey("AnalogIn-OpticalOutButton");

    trashDeviceButton->buttonHoverImage = appkit::Image::named("delete icon button hover");
    trashDeviceButton->radius = 2;
    addSubview(trashDeviceButton);
    trashDeviceButton->setHoverHelpKey("TrashDeviceButton");
}

// The clicks are wired here and not in the constructor because a weak pointer to the panel needs a
// shared owner to exist first. They hold the panel weakly since the panel owns the buttons and the
// buttons own the handlers; a shared pointer would close a cycle and keep the panel alive. Before
// populate there is no device, and a click does nothing.
std::shared_ptr<DeviceSettingsView> DeviceSettingsView::make() {
    auto panel = std::make_shared<DeviceSettingsView>();
    const std::weak_ptr<DeviceSettingsView> weak = panel;
    panel->systemIDButton->onClick = [weak](CustomButton&) {
        if (auto p = weak.lock(); p && p->device) p->device->identify()->setValue(true);
    };
    panel->trashDeviceButton->onClick = [weak](CustomButton&) {
        if (auto p = weak.lock(); p && p->device) p->removeUnit();
    };
    return panel;
}

// Pairs each caption and menu with the AudioDevice accessor for its property, so that
// construction, binding and stacking can share one table. The accessor is a member pointer, which
// populate calls on the current device.
std::vector<DeviceSettingsView::MenuRow> DeviceSettingsView::menuRows() const {
    return {{mainOutputFormatLabel, mainOutputFormatButton, &AudioDevice::mainOutMode},
            {mainOutputLevelLabel, mainOutputLevelButton, &AudioDevice::mainRefLevel},
            {altOutputLevelLabel, altOutputLevelButton, &AudioDevice::auxRefLevel},
            {opticalInFormatLabel, opticalInFormatButton, &AudioDevice::inputOpticalFormat},
            {opticalOutFormatLabel, opticalOutFormatButton, &AudioDevice::outputOpticalFormat},
            {optical1FormatLabel, optical1FormatButton, &AudioDevice::opticalPort1Format},
            {optical2FormatLabel, optical2FormatButton, &AudioDevice::opticalPort2Format}};
}

void DeviceSettingsView::addButtonAndLabel(CustomMenuButton& button, CustomNSTextView& label, const std::string& labelString,
                                           const std::string& helpReference) {
    // Taking a shared pointer from the button works even while the panel is still being
    // constructed, because the button already has its own shared owner. The panel itself has none
    // yet.
    addSubview(std::static_pointer_cast<View>(button.shared_from_this()));
    settings::styleRowButton(button, 10);
    // A provisional place: hardwareSync moves the row once the unit's offline value reads.
    label.setFrameOrigin({0, button.frame().minY() - 12});
    label.setFrameSize({frame().width(), 12});
    settings::styleRowLabel(label, labelString);
    addSubview(std::static_pointer_cast<View>(label.shared_from_this()));
    button.setHoverHelpKey(helpReference);
    label.setHoverHelpKey(helpReference);
}

// Needs a device. An AudioSubDevice answers for itself; another kind of entry gives the answer of
// its whole system.
bool DeviceSettingsView::isLargerInterface() const {
    if (auto unit = std::dynamic_pointer_cast<AudioSubDevice>(device)) return unit->isChorale();
    return device->isChoraleSystem();
}

// An entry without a sub-device index counts as unit 0 and so shows the "Device" header, as a
// first unit does.
int DeviceSettingsView::unitIndex() const { return device->subDeviceIndex().value_or(0); }

void DeviceSettingsView::populate(const std::shared_ptr<AudioDevice>& unit) {
    device = unit;
    if (!device) return;
    // The callbacks stored below end up owned by the panel, so they refer to it weakly. A callback
    // that arrives after the panel is gone finds nothing to lock and does nothing.
    std::weak_ptr<DeviceSettingsView> self = std::static_pointer_cast<DeviceSettingsView>(shared_from_this());
    const auto sync = [self] {
        if (auto panel = self.lock()) panel->hardwareSync();
    };
    // Populating again must start from empty lists: otherwise seven menu bindings would become
    // fourteen and no longer match menuRows() by index.
    populated_.clear();
    menuBindings.clear();
    // Each binding fills its menu, shows the unit's choice and writes a pick (a refused one shows
    // the unit's choice again at once), and shows its row (the caption goes and comes with the
    // menu) while the row belongs to the unit's kind of interface and the menu can show the
    // unit's choice; the panel stacks the rows.
    const bool larger = isLargerInterface();
    for (const auto& row : menuRows()) {
        auto property = ((*device).*row.property)();
        const bool opticalPort = row.property == &AudioDevice::opticalPort1Format || row.property == &AudioDevice::opticalPort2Format;
        const bool smallerOnly = row.property == &AudioDevice::auxRefLevel || row.property == &AudioDevice::inputOpticalFormat ||
                                 row.property == &AudioDevice::outputOpticalFormat;
        // The larger interface drops three of the seven rows (alternate level, optical in, optical
        // out) and keeps four. The smaller one drops optical 1 and optical 2 and keeps five.
        const bool belongs = larger ? !smallerOnly : !opticalPort;
        std::weak_ptr<CoreAudioTripletProperty> weakProperty = property;
        std::weak_ptr<CustomMenuButton> weakMenu = row.button;
        std::weak_ptr<CustomNSTextView> weakCaption = row.label;
        menuBindings.push_back(MenuBinding::bind(
            row.button, BoundChoice::of(property),
            {.keepUnread = true,
             .shownWhen = [belongs, weakProperty, weakMenu]() -> std::optional<bool> {
                 auto p = weakProperty.lock();
                 auto m = weakMenu.lock();
                 // Both pointers are tested before use, so a row whose property or menu is gone
                 // counts as hidden. A row of the right kind is still hidden while its menu has no
                 // entry for the unit's choice.
                 return belongs && p && m && settings::menuCanShow(p->selectedIndex(), *m);
             },
             .alongHide = [weakCaption](bool hidden) {
                 // hardwareSync reads the caption's hidden flag to decide whether a row takes up
                 // space, so the caption must follow the menu or the stack would show gaps or
                 // overlaps.
                 if (auto caption = weakCaption.lock()) caption->setHidden(hidden);
             }}));
        // One row coming or going moves the rows below it, so the panel is stacked again after the
        // binding has shown its menu.
        menuBindings.back()->afterShow(sync);
    }
    populated_.add(device->identify(), "FacetControl", sync);
    // A click writes the switch's state even while the unit's value does not read, as the row is
    // hidden then. Shown without telling anyone: a write back would reach a unit that reports a
    // non-zero value other than 1 as a change to 1.
    std::weak_ptr<CoreAudioBoolProperty> analogToOptical = device->analogToOpticalOut();
    analogInOptOutBinding = ButtonBinding::bind(analogInOptOutButton, BoundState::of(device->analogToOpticalOut()),
                                                {.keepUnread = true,
                                                 .writeUnread = true,
                                                 .shownWhen = [analogToOptical]() -> std::optional<bool> {
                                                     auto value = analogToOptical.lock();
                                                     // This tests whether a value can be read, not
                                                     // whether it is on: value() is an optional, and one
                                                     // that holds false still counts as true here. A
                                                     // switch that reads as off therefore stays visible.
                                                     return value && value->value();
                                                 }});
    analogInOptOutBinding->afterShow(sync);
    populated_.add(device->offline(), "FacetControl", sync);
    // The first placement is done directly, so the panel does not wait for a change from the unit.
    hardwareSync();
}

void DeviceSettingsView::hardwareSync() {
    if (!device) return;
    if (auto model = device->zelmarModel())
        if (auto icon = appkit::Image::named(std::string(modelIcon(*model)))) iconImage = icon;
    systemIDButton->setButtonText(device->friendlyName(false));
    systemIDButton->setNeedsDisplay(true);
    // The rows' menus and the switch show as their bindings find them; the switch's caption goes
    // with it.
    const bool switchReads = device->analogToOpticalOut()->value().has_value();
    if (switchReads) analogInOptOutButton->setNeedsDisplay(true);
    analogInOptOutLabel->setHidden(!switchReads);
    // Units 0 and 1 of one system share a single header: it shows on the panel of unit 0, and unit
    // 1 starts 6 points below the margin instead of a header's height.
    const bool first = unitIndex() <= 0;
    header->setHidden(!first);

    // Three states matter: online, offline and not yet readable. While the value is unreadable the
    // rows keep their old places, the remove button is hidden and drawRect paints no icon.
    const auto offlineValue = device->offline()->value();
    if (offlineValue) setOfflineLook(*systemIDButton, *offlineValue);
    imageYPos = ui::deviceSidebarVerticalMargin + (first ? ui::headerHeight : 6);
    double y = imageYPos + 26;
    // An empty optional does not equal true, so an unreadable state hides the remove button. With
    // widths of 108 and 22 the button starts at 11 + 108 - 22 = 97 and ends level with the Device
    // button at 119; being 22 high against 16, it is raised by 3 to share its centre line.
    if (offlineValue == true) {
        // At the Device button's right end, clear of the unit's name in its middle.
        trashDeviceButton->setFrameOrigin({11 + systemIDButton->frame().width() - trashDeviceButton->frame().width(), y - 3});
        trashDeviceButton->setHidden(false);
    } else {
        trashDeviceButton->setHidden(true);
    }
    systemIDButton->setFrameOrigin({11, y});

    if (offlineValue) {
        const bool off = *offlineValue;
        // The Device button is 16 high and the next caption sits 12 above its menu, so a step of
        // 38 leaves 10 points between the two.
        y += 38;
        const auto rows = menuRows();
        // Main format, main level, alternate level, optical 1, optical 2, optical in, optical out.
        for (size_t i : {0, 1, 2, 5, 6, 3, 4}) {
            positionLabelButton(off, *rows[i].label, *rows[i].button, 11, y);
            // A hidden row is still moved but adds nothing to y, so the next visible row takes its
            // place. Optical out (index 4) adds just 26 because the switch below it has no caption
            // above. With all its five rows showing, the smaller interface puts the switch 4 * 38
            // + 26 = 178 below the first menu; the larger one, with four, puts it 152 below.
            if (!rows[i].label->isHidden()) y += i == 4 ? 26 : 38;
        }
        positionLabelButton(off, analogInOptOutLabel.get(), *analogInOptOutButton, 10, y);
    }
    if (auto* commands = mainWindowCommands()) commands->layout();
    // Compared first so that repeated syncs do not set the same help key again.
    if (systemIDButton->thehoverHelpKey != "DeviceIDButton") systemIDButton->setHoverHelpKey("DeviceIDButton");
    setNeedsDisplay(true);
    // The panel's new height is worked out here, through the column's layout, which calls the
    // panel's own. For that reason layout() must not call hardwareSync, or the two would call each
    // other without end. During DeviceSideBar::populate the panel is synced before it is added, so
    // there is no column to lay out yet.
    if (auto* column = superview()) column->layout();
}

void DeviceSettingsView::layout() {
    CustomNSView::layout();
    double maxY = 0;
    // The buttons decide the height; captions, header and icon do not.
    const CustomButton* counted[] = {systemIDButton.get(),        mainOutputFormatButton.get(), mainOutputLevelButton.get(),
                                     altOutputLevelButton.get(),  opticalInFormatButton.get(),  opticalOutFormatButton.get(),
                                     analogInOptOutButton.get(),  trashDeviceButton.get(),      optical1FormatButton.get(),
                                     optical2FormatButton.get()};
    // Hidden buttons are skipped because they keep a position that would otherwise stretch the
    // panel. A new button has to be added to the list above, or the panel may end before it.
    for (const CustomButton* button : counted)
        if (!button->isHidden()) maxY = std::max(maxY, button->frame().maxY());
    setFrameSize({ui::deviceSidebarWidth, maxY + ui::deviceSidebarVerticalMargin});
}

void DeviceSettingsView::drawRect(const appkit::Rect& dirtyRect) {
    appkit::setFillColor(settings::background());
    appkit::rectFill(dirtyRect);
    if (!device) return;
    const auto offlineValue = device->offline()->value();
    // Until the offline state is known just the background is painted; the icon would otherwise
    // appear at a strength that may be wrong.
    if (!offlineValue) return;
    const double fraction = *offlineValue ? 0.25 : 1.0;
    auto* g = appkit::GraphicsContext::current();
    if (!iconImage || !g) return;
    const appkit::Size size = iconImage->size();
    // Centred across the panel: an icon 40 wide starts 20 left of the middle. Its top is the one
    // the last hardwareSync worked out.
    g->drawImage(*iconImage, {ui::deviceSidebarWidth * 0.5 - size.width * 0.5, imageYPos, size.width, size.height}, {},
                 appkit::CompositingOperation::SourceOver, fraction);
}

// Needs a device, which the click handler checks. The window state is saved first, while the views
// for the current units still exist, and it stays saved even if the removal is then refused. The
// delete command is sent just when the unit is known to be offline.
void DeviceSettingsView::removeUnit() {
    if (!audioDevices.empty() && mainWindowCommands()) mainWindowCommands()->saveCurrentGUIState();
    // The primary window leaves the device view only once the plug-in has taken the command;
    // the removal report that follows rebuilds the views for the units that remain.
    if (device->offline()->value() == true && device->deleteOfflineDevice())
        if (auto* commands = mainWindowCommands()) commands->showNoDeviceView();
}

// ---- The column ---------------------------------------------------------------------------------

DeviceSideBar::DeviceSideBar() : CustomNSView(appkit::Rect{}) {
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::black());
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
}

void DeviceSideBar::populate() {
    // Clearing the list alone would leave the old panels in the column as subviews, so they are
    // detached first.
    for (const auto& panel : deviceSettingsViews) panel->removeFromSuperview();
    deviceSettingsViews.clear();
    for (const auto& entry : audioDevices) {
        auto panel = DeviceSettingsView::make();
        panel->populate(entry);
        deviceSettingsViews.push_back(panel);
        addSubview(panel);
    }
}

void DeviceSideBar::layout() {
    double w = 0;
    double y = 0;
    for (const auto& panel : deviceSettingsViews) {
        panel->setFrameOrigin({0, y});
        // The panel's height is set by its layout, so this must run before the height is read.
        // Heights of 300 and 200 put the first three panels at 0, 300 and 500.
        panel->layout();
        w = panel->frame().width();
        y += panel->frame().height();
    }
    // Without a device view the mixer height counts as 0 and the column keeps its present height.
    const double mixerHeight = deviceViewAccess() ? deviceViewAccess()->mixerContentHeight() : 0;
    setFrameSize({w, std::max(frame().height(), mixerHeight)});
}

void DeviceSideBar::hardwareSync() {
    // Each sync ends in a layout of this column, so three panels lay it out three times; the last
    // pass sees the final height of each panel.
    for (const auto& panel : deviceSettingsViews) panel->hardwareSync();
}

void DeviceSideBar::drawRect(const appkit::Rect& dirtyRect) {
    // Covers the area that the panels leave bare, such as below the last one when the mixer page
    // is taller.
    appkit::setFillColor(settings::background());
    appkit::rectFill(dirtyRect);
}

}  // namespace zelmar
