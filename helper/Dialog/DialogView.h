#pragma once

#include <memory>

#include "platform/appkit/Button.h"
#include "platform/appkit/Palette.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/TextView.h"
#include "platform/appkit/View.h"

namespace zelmar::helper {

// The dialog's message: a label that wraps its text and, when the text would run past its frame
// in the default font, steps the font down (to 10 points at the least) until it fits.
class DialogLabel : public appkit::TextField {
public:
    using appkit::TextField::TextField;
    void setStringValue(const std::string& s) override;
    // The lines the text takes at a font, wrapped at word boundaries to the label's width.
    int lineCount(const appkit::Font& font) const;
};

// The content of every dialog of the helper: the application icon at the lower left, one text
// label, Yes and No push buttons and a "Do not show this message again" check box. The buttons
// have no target or action until the dialog's user sets them.
class DialogView : public appkit::View {
public:
    static constexpr const char* kIconName = "icon_app_128x128@2x";
    // The dialogs are drawn light on dark, as the controls of the view layer are.
    static inline const appkit::Color kBackgroundColor = appkit::palette::windowBackground();
    static inline const appkit::Color kTextColor = appkit::Color::rgb255(235, 235, 240);

    explicit DialogView(appkit::Rect frame);

    std::shared_ptr<appkit::Button> yesButton;
    std::shared_ptr<appkit::Button> noButton;
    std::shared_ptr<appkit::TextField> textLabel;
    std::shared_ptr<appkit::Button> doNotShowButton;
    // The icon's view; none when the icon cannot be loaded.
    std::shared_ptr<appkit::ImageView> iconView;
};

}  // namespace zelmar::helper
