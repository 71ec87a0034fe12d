/*
 * Implements the shared behaviour of drawn views: modifier clicks, hover help, the offline cover
 * and screen-coordinate queries. A mouse-up runs at most one of two callbacks, chosen by the
 * event's flags. The offline flag takes effect in layout, which shows or hides the overlay. The
 * screen queries all go through screenRect, which fails while the view has no window.
 */
#include "control/toolkit/CustomNSView.h"

#include "platform/appkit/Window.h"

namespace zelmar {

using appkit::ModifierFlags::Command;
using appkit::ModifierFlags::Option;

void OfflineOverlay::drawRect(const appkit::Rect& dirtyRect) {
    appkit::setFillColor(color());
    appkit::rectFill(dirtyRect);
}

CustomNSView::CustomNSView(appkit::Rect frame)
    : View(frame), offlineOverlay(std::make_shared<OfflineOverlay>(appkit::zeroRect())) {}

void CustomNSView::setHoverHelpKey(const std::string& key) {
    addOwnTrackingArea(kHoverTrackingOptions);
    thehoverHelpKey = key;
}

void runOptionClickAction(uint64_t modifierFlags, const std::function<void()>& optionClickAction,
                          const std::function<void()>& optionCommandClickAction) {
    if (!(modifierFlags & Option)) return;
    // Option+Command never falls back to the Option action.
    const auto& action = (modifierFlags & Command) ? optionCommandClickAction : optionClickAction;
    // An unset action is skipped: Option+Command with no command action does nothing, as does a
    // click without Option.
    if (action) action();
}

void CustomNSView::mouseUp(appkit::Event& event) {
    // Copies, so that a callback that replaces the actions does not destroy the running one.
    auto option = optionClickAction;
    auto optionCommand = optionCommandClickAction;
    runOptionClickAction(event.modifierFlags, option, optionCommand);
}

void CustomNSView::mouseEntered(appkit::Event&) {
    showHoverHelpFor(thehoverHelpKey);
}

void CustomNSView::mouseExited(appkit::Event&) {
    showHoverHelpFor("");
}

// Runs on every layout pass, so the cover follows size changes while offline. Back online it is
// only hidden and stays a subview, ready for reuse.
void CustomNSView::layout() {
    if (_offline) {
        offlineOverlay->setFrame({0, 0, frame().width(), frame().height()});
        offlineOverlay->setHidden(false);
        addSubview(offlineOverlay);  // again: brings it in front of the other subviews
        offlineOverlay->setNeedsDisplay(true);
    } else {
        offlineOverlay->setHidden(true);
    }
}

// On false, `out` is left as it was, so callers must check the result before reading it.
bool CustomNSView::screenRect(appkit::Rect& out) const {
    if (!window()) return false;
    out = convertRectToScreen(bounds());
    return true;
}

bool CustomNSView::containsGlobalPoint(appkit::Point point) const {
    appkit::Rect s;
    if (!screenRect(s)) return false;
    // Shifts the screen point by the distance between the view's screen origin and its frame
    // origin. With frame x 20 and screen x 520, a point at 530 becomes 30, which a frame 100 wide
    // contains.
    const appkit::Point moved{point.x + frame().x() - s.minX(), point.y + frame().y() - s.minY()};
    return frame().contains(moved);
}

double CustomNSView::getScreenX() const {
    appkit::Rect s;
    // 0 is also a valid position, so the result alone does not tell whether the view is in a
    // window.
    return screenRect(s) ? s.minX() : 0;
}

double CustomNSView::getScreenY() const {
    appkit::Rect s;
    return screenRect(s) ? s.minY() : 0;
}

}  // namespace zelmar
