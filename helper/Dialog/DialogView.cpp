#include "helper/Dialog/DialogView.h"

#include <cmath>
#include <filesystem>
#include <mutex>

#include "platform/foundation/Bundle.h"

namespace zelmar::helper {

using namespace appkit;

namespace {

// The helper's images live in resources/helper/images.
std::optional<Image> helperImageNamed(const std::string& name) {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& folder : platform::Bundle::main().resourceFolders()) {
            std::error_code ec;
            const auto images = folder / "helper" / "images";
            if (std::filesystem::is_directory(images, ec)) Image::addSearchPath(images.string());
        }
    });
    return Image::named(name);
}

}  // namespace

int DialogLabel::lineCount(const Font& font) const {
    const double width = frame().width() - 4;
    int lines = 0;
    std::string line;
    size_t start = 0;
    const std::string text = stringValue();
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && font.widthOfString(candidate) > width) {
            ++lines;
            line = word;
        } else {
            line = candidate;
        }
        start = end + 1;
    }
    return line.empty() ? lines : lines + 1;
}

void DialogLabel::setStringValue(const std::string& s) {
    TextField::setStringValue(s);
    Font font = Font::controlFont();
    while (font.pointSize() > 10 && lineCount(font) * font.lineHeight() > frame().height())
        font = Font::systemFont(font.pointSize() - 1);
    setFont(font.pointSize() == Font::controlFont().pointSize() ? std::nullopt : std::optional<Font>(font));
}

DialogView::DialogView(Rect frame) : View(frame) {
    yesButton = std::make_shared<Button>(Rect{330, 13, 80, 32});
    noButton = std::make_shared<Button>(Rect{410, 13, 80, 32});
    textLabel = std::make_shared<DialogLabel>(Rect{140, 60, 0, 0});
    doNotShowButton = std::make_shared<Button>(Rect{140, 40, 250, 32});

    setFrameOrigin({0, 0});
    setWantsLayer(true);

    textLabel->setPlaceholderString("This text is text");
    textLabel->setFrameSize({frame.width() - 140, 60});
    textLabel->setBackgroundColor(Color::clear());
    textLabel->setEditable(false);
    textLabel->setSelectable(false);
    textLabel->setDrawsBackground(false);
    textLabel->setBordered(false);
    textLabel->setBezeled(false);
    textLabel->setAlignment(TextAlignment::Left);
    textLabel->setTextColor(kTextColor);
    // Longer messages wrap inside the label's two lines instead of running out of the window.
    textLabel->setUsesSingleLineMode(false);
    textLabel->setLineBreakMode(LineBreakMode::WordWrapping);
    addSubview(textLabel);

    yesButton->setBezelStyle(BezelStyle::Rounded);
    yesButton->setTitle("Yes");
    yesButton->setKeyEquivalent("\r");
    addSubview(yesButton);

    noButton->setBezelStyle(BezelStyle::Rounded);
    noButton->setTitle("No");
    addSubview(noButton);

    doNotShowButton->setButtonType(ButtonType::Switch);
    doNotShowButton->setTitle("Do not show this message again");
    // Our fonts run wider than the 250 points this title was laid out for: the check box grows
    // to show its whole title (box, gap and text) rather than cut it.
    const double titleWidth = Font::controlFont().widthOfString(doNotShowButton->title()) + 24;
    if (titleWidth > doNotShowButton->frame().width()) doNotShowButton->setFrameSize({std::ceil(titleWidth), 32});
    addSubview(doNotShowButton);

    // The keyboard: Return presses Yes, Escape the second button (the dialog's way out, where it
    // shows one), and Tab walks Yes, the second button and the check box, showing which holds it.
    noButton->setKeyEquivalent("\x1b");
    for (const auto& button : {yesButton, noButton, doNotShowButton}) button->setAcceptsKeyFocus(true);
    yesButton->setNextKeyView(noButton);
    noButton->setNextKeyView(doNotShowButton);
    doNotShowButton->setNextKeyView(yesButton);

    // The icon lies above the other subviews; without the image there is nothing to place.
    if (auto icon = helperImageNamed(kIconName)) {
        iconView = std::make_shared<ImageView>(Rect{0, 0, icon->size().width, icon->size().height});
        iconView->setImage(*icon);
        iconView->setImageAlignment(ImageAlignment::TopLeft);
        addSubview(iconView);
    }
}

}  // namespace zelmar::helper
