#pragma once

#include <memory>
#include <optional>
#include <string>

#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/CustomTextView.h"
#include "platform/appkit/Color.h"

namespace zelmar {

class AudioDevice;

// The look shared by the system sidebar and the device settings panels.
namespace settings {
inline appkit::Color background() { return appkit::Color::rgb255(26, 26, 28); }
inline appkit::Color buttonFill() { return appkit::Color::rgb255(49, 49, 53); }
inline appkit::Color buttonText() { return appkit::Color::rgb255(166, 168, 171); }
inline appkit::Color menuOutline() { return appkit::Color::rgb255(82, 82, 86); }
inline appkit::Color labelText() { return appkit::Color::rgb255(123, 123, 136); }
inline appkit::Color separator() { return appkit::Color::rgb255(62, 62, 62); }

// The texts of one settings row: its caption, its hover-help key and the menu's title until the
// menu is filled.
struct RowText {
    const char* label;
    const char* helpKey;
    const char* title;
};

// A row's menu button, 108 × 16 at (x, its row's place to come), black with white titles.
std::shared_ptr<CustomMenuButton> makeRowButton(double x, const char* title);

// The black title bar of a sidebar ("System", "Device").
std::shared_ptr<CustomTextView> makeHeader(const std::string& text, double width);

// A row's small caption: centred, clear background, label colour, "Helvetica Neue" 9.
void styleRowLabel(CustomNSTextView& label, const std::string& text);

// A row's menu button in the settings look (fill, text, outline, rounded by `radius`).
void styleRowButton(CustomMenuButton& button, double radius);

// Whether a model position can be shown by the menu: present and one of its items. A stored
// position past the items (a hold value above 2, a list that grew since the menu was filled)
// counts as no position, so the row hides instead of selecting nothing.
bool menuCanShow(const std::optional<int>& position, CustomMenuButton& button);

// The system-wide device the system sidebar and the remote view follow: the first entry of
// `audioDevices`, or its parent when that entry is a unit. Absent for an empty list and for a
// unit whose parent is gone.
std::shared_ptr<AudioDevice> firstSystemDevice();
}  // namespace settings

}  // namespace zelmar
