/*
 * Loads both pictures once at construction, then on each draw picks one by the on state and lays
 * the centred title over it.
 */
#include "control/toolkit/CustomPopUpButton.h"

#include "control/toolkit/ToolkitResources.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

CustomPopUpButton::CustomPopUpButton(appkit::Rect frame, const std::string& name, const std::string& offFile,
                                     const std::string& onFile)
    : PopUpButton(frame), title_(name), image_(toolkitImageOrEmpty(offFile)), alternateImage_(toolkitImageOrEmpty(onFile)) {
    // Without the on image the button keeps the frame it was given.
    if (!alternateImage_.isEmpty()) setFrameSize(alternateImage_.size());
}

void CustomPopUpButton::drawRect(const appkit::Rect&) {
    cell_.drawBezelWithFrame(bounds(), *this);
    const appkit::Image& shown = on_ ? alternateImage_ : image_;
    if (auto* g = appkit::GraphicsContext::current(); g && !shown.isEmpty()) g->drawImage(shown, {{0, 0}, shown.size()});
    if (!title_.empty()) {
        appkit::TextAttributes a;
        a.font = appkit::fonts::helveticaNeue(10);
        a.color = appkit::Color::white();
        a.alignment = appkit::TextAlignment::Center;
        // The 14-point-high text box is centred by starting 7 points short of the middle: in a
        // button 40 points high it spans 13 to 27. An empty title skips the text altogether.
        appkit::drawString(title_, {0, bounds().height() * 0.5 - 7, bounds().width(), 14}, a);
    }
}

}  // namespace zelmar
