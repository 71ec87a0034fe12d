/*
 * Builds and styles the buttons, headers and captions of settings rows, and answers two questions
 * for the code that fills them: whether a menu has an item for a stored position, and which device
 * holds the system-wide settings. The styling functions change a control passed in, while the make
 * functions return a new one for the caller to place.
 */
#include "control/settings/SettingsRows.h"

#include "control/access/AudioDevices.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "device-model/AudioSubDevice.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/FontTable.h"

namespace zelmar::settings {

std::shared_ptr<CustomMenuButton> makeRowButton(double x, const char* title) {
    return std::make_shared<CustomMenuButton>(appkit::Rect{x, 0, 108, 16}, title, appkit::Color::black(),
                                              appkit::Color::white());
}

std::shared_ptr<CustomTextView> makeHeader(const std::string& text, double width) {
    auto header = std::make_shared<CustomTextView>(appkit::Rect{0, 0, width, 20}, false);
    header->setStringValue(text);
    header->setSelectable(false);
    header->setEditable(false);
    header->setBackgroundColor(appkit::Color::black());
    header->setDrawsBackground(true);
    header->setTextColor(appkit::Color::white());
    header->setFont(appkit::fonts::helveticaNeue(10));
    return header;
}

void styleRowLabel(CustomNSTextView& label, const std::string& text) {
    label.setString(text);
    label.setBackgroundColor(appkit::Color::clear());
    label.setEditable(false);
    label.setSelectable(false);
    label.setTextColor(labelText());
    label.setAlignment(appkit::TextAlignment::Center);
    label.setFont(appkit::fonts::helveticaNeue(9));
}

void styleRowButton(CustomMenuButton& button, double radius) {
    button.buttonColorOff = buttonFill();
    button.textColor = buttonText();
    button.strokeColor = menuOutline();
    button.radius = radius;
}

// Counts the items in the menu at the time of the call, so fill the menu first: with three items,
// positions 0 to 2 pass and 3 fails, and an empty menu refuses every position.
bool menuCanShow(const std::optional<int>& position, CustomMenuButton& button) {
    if (!position || *position < 0) return false;
    return static_cast<size_t>(*position) < button.customMenuWindow()->menuView->menuItems().size();
}

std::shared_ptr<AudioDevice> firstSystemDevice() {
    if (audioDevices.empty()) return nullptr;
    const auto& first = audioDevices.front();
    // A unit without a parent gives null, not the unit itself, so callers must test the result
    // even when the list has entries.
    if (auto unit = std::dynamic_pointer_cast<AudioSubDevice>(first)) return unit->parentDevice();
    return first;
}

}  // namespace zelmar::settings
