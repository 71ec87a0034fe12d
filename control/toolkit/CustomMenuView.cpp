/*
 * Keeps the rows of a pop-up menu, draws them, follows the pointer over them and passes a choice
 * to the button that owns the menu. A row with sub-entries gets a child window holding another
 * view of this type, and the entries that can be chosen share one flat numbering across the root
 * and its children. Filling goes through clearMenuItems, addMenuItem and then resizeMenu, which
 * fits the frame to the rows. A click or key pick ends in setSelectedIndex, which updates the
 * title, the root's flat number and the windows before it notifies the owner.
 */
#include "control/toolkit/CustomMenuView.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/ToolkitResources.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/Screen.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/foundation/TextCoding.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar {

// The size and origin of the given frame are replaced at once. The width set here matters later,
// because dropdownWidth does not go below the current one.
CustomMenuView::CustomMenuView(appkit::Rect frame)
    : CustomNSView(frame), checkImage(toolkitImageOrEmpty("settingCheck")), dotImage(toolkitImageOrEmpty("categoryDot")) {
    setFrameSize({100, 200});
    setFrameOrigin({0, 0});
    setWantsLayer(true);
    setLayerCornerRadius(2);
    setLayerBorderWidth(0);
    addOwnTrackingArea(kHoverTrackingOptions);
}

// The timer holds just a weak reference to the view, so it has to be cancelled here rather than
// left to repeat.
CustomMenuView::~CustomMenuView() { stopAutoScroll(); }

// A child menu has the same owner as its root, so the way from child to root leads through the
// button. On the root itself this gives the root again, and without a living owner it gives null.
std::shared_ptr<CustomMenuView> CustomMenuView::rootMenu() const {
    auto owner = menuOwner.lock();
    if (!owner) return nullptr;
    return owner->customMenuWindow()->menuView;
}

CustomMenuWindow* CustomMenuView::holdingWindow() const {
    return dynamic_cast<CustomMenuWindow*>(window());
}

// The entry returned belongs to menuItems_, so the pointer must not be kept past clearMenuItems.
const MenuItem* CustomMenuView::entryWithFlatNumber(int64_t flatNumber) const {
    for (const auto& item : menuItems_) {
        if (item->flatIndex == flatNumber) return item.get();
        for (const auto& sub : item->subMenu)
            if (sub->flatIndex == flatNumber) return sub.get();
    }
    return nullptr;
}

std::string CustomMenuView::getNestedSelectedTextByIndex(int64_t flatNumber) const {
    const MenuItem* entry = entryWithFlatNumber(flatNumber);
    return entry ? entry->title : std::string();
}

// The length is tested with spaces and the ends are cut without them: "Digital Input 1-2" has 17
// characters and becomes "Digi...nput1-2", while a text of 14 stays whole. Working in UTF-32 keeps
// a multi-byte character from being split.
void CustomMenuView::shortenSelectedText() {
    if (!enableSelectedTextFormatting) return;
    const std::u32string text = platform::utf8ToUtf32(selectedText_);
    if (text.size() <= 14) return;
    std::u32string s;
    for (char32_t c : text)
        if (c != U' ') s.push_back(c);
    // A spaceless text shorter than the two ends overlaps them; neither end reaches outside it.
    const size_t head = std::min<size_t>(4, s.size());
    const size_t tail = std::min<size_t>(7, s.size());
    selectedText_ = platform::utf32ToUtf8(s.substr(0, head)) + "..." + platform::utf32ToUtf8(s.substr(s.size() - tail));
}

void CustomMenuView::formatSelectedText() {
    shortenSelectedText();
}

// Sets the text alone: the selection stays, the title is not shortened and no window closes.
// Before the owner is linked the text is just kept here.
void CustomMenuView::showTitle(const std::string& title) {
    selectedText_ = title;
    showSelectedTextOnOwner(false);
}

void CustomMenuView::showSelectedTextOnOwner(bool closeOwnerWindow) {
    auto owner = menuOwner.lock();
    if (!owner) return;
    owner->setButtonText(selectedText_);
    owner->setNeedsDisplay(true);
    if (closeOwnerWindow) owner->customMenuWindow()->close();
}

void CustomMenuView::setSelectedIndex(int64_t index, Notify notify) {
    // The choice the menu shows already, shown again (a report of the unit while the user has the
    // menu open): the open menu stays open under the pointer. A pick, or a new choice, closes it.
    const bool shownAgain = notify == Notify::No && index == _selectedIndex;
    // Stored even when it is outside the items, which is why the other readers of _selectedIndex
    // check its range again.
    _selectedIndex = index;
    // An index outside the items (-1, or one left from before the menu was emptied) selects
    // nothing: the owner shows an empty title and nobody is told.
    const bool valid = index >= 0 && index < static_cast<int64_t>(menuItems_.size());
    const MenuItem* item = valid ? menuItems_[static_cast<size_t>(index)].get() : nullptr;
    selectedText_ = item ? item->title : std::string();
    shortenSelectedText();
    showSelectedTextOnOwner(!shownAgain);
    if (item) {
        if (childWindow_) {
            // The index counts rows of this child alone, so the root is given the title and the
            // flat number instead. If the root holds A as 0 and B with x and y as 1 and 2, picking
            // y is index 1 here and flat number 2 there.
            if (auto root = rootMenu()) {
                root->selectedText_ = selectedText_;
                root->flatIndex_ = item->flatIndex;
            }
        } else if (hasSubMenu_) {
            flatIndex_ = item->flatIndex;
        }
    }
    auto owner = menuOwner.lock();
    // Leaves before the closing and the notification below. The title was already written again
    // above, so a renamed entry still reaches the button.
    if (shownAgain) {
        if (owner) owner->setNeedsDisplay(true);
        return;
    }
    if (auto* w = window()) w->close();
    if (partnerWindow_) {
        partnerWindow_->close();
        partnerWindow_.reset();
    }
    if (owner) owner->setNeedsDisplay(true);
    // Comes after the title and flat number are in place, so that a listener asking
    // pickedFlatIndex gets the new choice. An index without an item tells nobody.
    if (owner && item && notify == Notify::Yes) owner->setNotify(true);
    if (owner) owner->customMenuWindow()->close();
}

// With categories the row index alone does not name the entry, so the flat number recorded by the
// pick is used. A flat menu reads it from the selected row and gives -1 when none is selected.
int64_t CustomMenuView::pickedFlatIndex() const {
    if (hasSubMenu_) return flatIndex_;
    if (_selectedIndex < 0 || _selectedIndex >= static_cast<int64_t>(menuItems_.size())) return -1;
    return menuItems_[static_cast<size_t>(_selectedIndex)]->flatIndex;
}

// Translates a flat number into a row of this child and does nothing on a root menu. A number that
// no row has becomes -1, which setSelectedIndex takes as no selection.
void CustomMenuView::setSelectedIndexByFlatIndex(int64_t flatNumber) {
    if (!childWindow_) return;
    int64_t found = -1;
    for (size_t i = 0; i < menuItems_.size(); ++i) {
        if (menuItems_[i]->flatIndex == flatNumber) {
            found = static_cast<int64_t>(i);
            break;
        }
    }
    setSelectedIndex(found);
}

// Shows a choice in a menu with categories without calling setNotify. _selectedIndex is left
// alone, and a number that matches no entry gives an empty title.
void CustomMenuView::setWithoutNotificationNested(int64_t flatNumber) {
    // The entry shown already, shown again: an open menu stays open (as in setSelectedIndex).
    const bool shownAgain = flatNumber == flatIndex_;
    flatIndex_ = flatNumber;
    selectedText_ = getNestedSelectedTextByIndex(flatNumber);
    shortenSelectedText();
    auto owner = menuOwner.lock();
    if (owner) {
        owner->setButtonText(selectedText_);
        owner->setNeedsDisplay(true);
    }
    if (shownAgain) return;
    if (auto* w = window()) w->close();
    if (owner) owner->setNeedsDisplay(true);
}

// The first of several equal titles wins. If none matches, the selection stays as it was and a
// message is logged.
void CustomMenuView::selectItemWithTitle(const std::string& title) {
    for (size_t i = 0; i < menuItems_.size(); ++i) {
        if (menuItems_[i]->title == title) {
            setSelectedIndex(static_cast<int64_t>(i), Notify::No);
            return;
        }
    }
    platform::diagnostics() << "error: couldn't find menu item with title" << std::endl;
}

appkit::TextAttributes CustomMenuView::menuTextAttributes() {
    appkit::TextAttributes a;
    a.font = appkit::fonts::helveticaNeue(10);
    a.color = appkit::Color::white();
    a.alignment = appkit::TextAlignment::Center;
    return a;
}

// _selectedIndex and the frame are left as they were, so resizeMenu has to follow once the new
// rows are in.
void CustomMenuView::clearMenuItems() {
    hasSubMenu_ = false;
    lines_.clear();
    menuItems_.clear();
    // The dropped windows are closed, so that none stays on screen without its menu.
    for (auto& child : childWindows_) child->close();
    childWindows_.clear();
    // Restarts the numbering, since addMenuItem uses this field as its counter.
    flatIndex_ = 0;
}

// Adding "Built-in" without subs and then "USB" with two gives the flat numbers 0, 1 and 2; the
// "USB" row itself takes none. While filling, flatIndex_ is the next free number, and later it is
// the chosen one, so a menu with categories must be filled completely before a choice is set.
// After filling it stands one past the last entry and matches no row.
void CustomMenuView::addMenuItem(const std::string& title, const std::vector<std::string>& subs) {
    auto item = std::make_shared<MenuItem>();
    item->title = title;
    menuItems_.push_back(item);
    if (subs.empty()) {
        item->flatIndex = flatIndex_++;
    } else {
        hasSubMenu_ = true;
        auto child = CustomMenuWindow::makeMenuWindow();
        childWindows_.push_back(child);
        // The row in this menu that opens the child; mouseMoved compares it with the highlighted
        // row.
        child->index = static_cast<int64_t>(menuItems_.size()) - 1;
        // Copied as it is at this moment, so the owner has to be linked before the menu is filled,
        // or the child cannot find its root.
        child->menuView->menuOwner = menuOwner;
        child->menuView->childWindow_ = true;
        for (const auto& s : subs) {
            child->menuView->addMenuItem(s, {});
            // Replaces the number the child's own counter gave, which starts at 0 in each child.
            child->menuView->menuItems_.back()->flatIndex = flatIndex_;
            // The sub-entry is kept a second time under its category, where the flat number search
            // and the selection dot look for it.
            auto sub = std::make_shared<MenuItem>();
            sub->title = s;
            sub->flatIndex = flatIndex_;
            item->subMenu.push_back(sub);
            ++flatIndex_;
        }
    }
    selectedText_ = title;
}

// A line is stored as the index of the item it follows and takes up a whole row: after three items
// it is stored as 2 and fills row 3.
void CustomMenuView::addLine() {
    lines_.push_back(static_cast<int64_t>(menuItems_.size()) - 1);
    resizeMenu();
}

double CustomMenuView::dropdownWidth() const {
    const auto attributes = menuTextAttributes();
    double w = 0;
    for (const auto& item : menuItems_) w = std::max(w, appkit::sizeOfString(item->title, attributes).width + 6);
    return std::max(frame().width(), w);
}

// Works out the height from the rows and then fits the view, the scroll offset and the window to
// it. With 10 rows of 20 and a limit of 130, six rows fit and the height is 120. A limit of 50
// still gives three rows, so the height can exceed the limit.
void CustomMenuView::resizeMenu() {
    menuHeight_ = static_cast<int>(rowsHeight());
    if (spacing < 20) menuHeight_ += static_cast<int>(std::floor(20 - spacing));
    double height = menuHeight_;
    // Taller than its limit: as many whole rows as fit, at least three (an entry between the bands).
    if (heightLimit_ > 0 && height > heightLimit_ && rowHeight() > 0)
        height = std::max(3.0, std::floor(heightLimit_ / rowHeight())) * rowHeight();
    // dropdownWidth starts from the current width, so a flat menu grows but does not shrink. Menus
    // with children and child menus are first set to 120, which lets them become narrower again.
    const double first = (!childWindows_.empty() || childWindow_) ? 120 : dropdownWidth();
    setFrameSize({first, height});
    setFrameSize({dropdownWidth(), height});
    // The range may have shrunk with the new size, so the old offset is put through the clamping
    // again.
    setScrollOffset(scrollOffset_);
    if (auto* w = window()) {
        // An open menu filled again keeps its top where it is (under the user's pointer); a closed
        // one is placed when it opens.
        const bool open = w->isVisible();
        const double top = w->frame().maxY();
        w->setContentSize(frame().size);
        w->setFrameOrigin({w->frame().minX(), open ? top - w->frame().height() : 0});
        w->setStyleMask(w->styleMask() & ~appkit::WindowStyle::Resizable);
    }
}

// Zero or less lifts the limit. openMenuWindow lifts it before placing the menu, and
// keepInWorkArea sets it again if the menu is too tall.
void CustomMenuView::limitHeight(double height) {
    heightLimit_ = std::max(0.0, height);
    resizeMenu();
}

double CustomMenuView::rowHeight() const {
    return std::floor(spacing);
}

double CustomMenuView::rowsHeight() const {
    return static_cast<double>(menuItems_.size() + lines_.size()) * rowHeight();
}

double CustomMenuView::maxScrollOffset() const {
    // Only a menu held to a height scrolls; one that shows every row (its height may hold a
    // margin below the last) never does.
    if (heightLimit_ <= 0 || frame().height() >= rowsHeight()) return 0;
    // Ten rows of 20 in a frame of 120 leave 80 to scroll.
    return rowsHeight() - frame().height();
}

void CustomMenuView::setScrollOffset(double offset) {
    const double h = rowHeight();
    double o = std::clamp(offset, 0.0, maxScrollOffset());
    // Snaps to whole rows: 47 with rows of 20 becomes 40. Rounding up can pass the maximum if that
    // is no multiple of the row height, hence the second cap.
    if (h > 0) o = std::round(o / h) * h;
    if (o > maxScrollOffset()) o = maxScrollOffset();
    if (o == scrollOffset_) return;
    scrollOffset_ = o;
    setNeedsDisplay(true);
}

// Turns an item index into its drawn row by counting the lines before it: with a line after item
// 2, item 3 is on row 4. calculateIndexBetweenLines goes the other way.
int64_t CustomMenuView::rowOfItem(int64_t index) const {
    int64_t row = index;
    for (int64_t l : lines_)
        if (l < index) ++row;
    return row;
}

// Gives -1 on the top band, 1 on the bottom one and 0 elsewhere. A band exists only while rows are
// hidden on its side, so at either end that strip is an ordinary row.
int CustomMenuView::scrollBandAt(appkit::Point p) const {
    if (!scrolls() || p.x < 0 || p.x >= frame().width()) return 0;
    const double h = rowHeight();
    if (scrollOffset_ > 0 && p.y >= 0 && p.y < h) return -1;
    if (scrollOffset_ < maxScrollOffset() && p.y >= frame().height() - h && p.y < frame().height()) return 1;
    return 0;
}

// With rows of 20, a height of 120 and offset 0, row 7 has its top at 140 and moves the offset to
// 60. It then lies from 80 to 100, right above the bottom band.
void CustomMenuView::scrollToItem(int64_t index) {
    if (!scrolls() || index < 0) return;
    const double h = rowHeight();
    const double top = static_cast<double>(rowOfItem(index)) * h;
    const double height = frame().height();
    // The row goes just below the top band, or just above the bottom one; the first and the last
    // rows take the end itself, where no band is.
    if (top < scrollOffset_ + (scrollOffset_ > 0 ? h : 0))
        setScrollOffset(top - h);
    else if (top + h > scrollOffset_ + height - (scrollOffset_ < maxScrollOffset() ? h : 0))
        setScrollOffset(top + 2 * h - height);
}

// Scrolls one row per tick while the pointer rests on a band, as no mouse events arrive from a
// still pointer. A second call while the timer runs does nothing, and the weak reference keeps the
// timer from holding the menu alive.
void CustomMenuView::autoScroll() {
    if (autoScroll_) return;
    auto weak = std::weak_ptr<CustomMenuView>(sharedAs<CustomMenuView>());
    autoScroll_ = platform::RunLoop::main().addTimer(platform::seconds(0.06), true, [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto* w = self->window();
        const int band = self->pointer_ ? self->scrollBandAt(*self->pointer_) : 0;
        if (!w || !w->isVisible() || band == 0) {
            self->stopAutoScroll();
            return;
        }
        self->setScrollOffset(self->scrollOffset_ + band * self->rowHeight());
        // The pointer now rests on another row, or on no band once an end is reached.
        appkit::Event moved = appkit::Event::mouse(appkit::EventType::MouseMoved, self->convertPointToView(*self->pointer_, nullptr));
        // This may leave the band and cancel the timer from inside its own callback; `self` keeps
        // the view alive until the call is over.
        self->mouseMoved(moved);
    }, platform::TimerModes::Common);
}

void CustomMenuView::stopAutoScroll() {
    if (autoScroll_) autoScroll_->cancel();
    // An empty autoScroll_ is what allows autoScroll to start a new timer.
    autoScroll_.reset();
}

void CustomMenuView::scrollWheel(appkit::Event& event) {
    if (!scrolls()) {
        CustomNSView::scrollWheel(event);
        return;
    }
    // Turned away from the user the wheel brings the earlier rows.
    wheelRest_ -= event.scrollingDeltaY;
    const double h = rowHeight();
    // Small movements add up until they make a whole row: with rows of 20, three deltas of -8 give
    // 8, 16 and 24, which scrolls one row and leaves 4.
    const double rows = h > 0 ? std::trunc(wheelRest_ / h) : 0;
    if (rows == 0) return;
    wheelRest_ -= rows * h;
    setScrollOffset(scrollOffset_ + rows * h);
    // The pointer has not moved but another row is under it, so a move is replayed to update the
    // highlight.
    appkit::Event moved = appkit::Event::mouse(appkit::EventType::MouseMoved, event.locationInWindow);
    mouseMoved(moved);
}

bool CustomMenuView::moveHighlight(int step) {
    const int n = static_cast<int>(menuItems_.size());
    if (n == 0 || step == 0) return false;
    int i = highlightedIndex_;
    // Without a valid highlight the count starts just outside the list, so a step of 1 lands on
    // the first row and -1 on the last. The clamp below stops at the ends instead of wrapping
    // round.
    if (!viewContainsPoint_ || i < 0 || i >= n) i = step > 0 ? -1 : n;
    i = std::clamp(i + step, 0, n - 1);
    viewContainsPoint_ = true;
    highlightedIndex_ = i;
    scrollToItem(i);
    setNeedsDisplay(true);
    return true;
}

// Returns whether a choice was made. A category row is refused, as its sub-entries are what can be
// chosen.
bool CustomMenuView::pickHighlighted() {
    const int i = highlightedIndex_;
    if (!viewContainsPoint_ || i < 0 || i >= static_cast<int>(menuItems_.size()) || !menuItems_[static_cast<size_t>(i)]->subMenu.empty())
        return false;
    setSelectedIndex(i);
    return true;
}

// Setting viewContainsPoint_ makes the row show as highlighted before the pointer has entered the
// menu. With nothing selected the index is -1 and no row is lit.
void CustomMenuView::highlightSelection() {
    viewContainsPoint_ = true;
    highlightedIndex_ = static_cast<int>(_selectedIndex);
    setNeedsDisplay(true);
}

// Gives -1 for a row that is a line. With a line after item 2, row 3 is the line and row 4 is item
// 3.
int CustomMenuView::calculateIndexBetweenLines(int row) const {
    int r = row;
    for (int64_t l : lines_) {
        if (l < r) {
            if (r == l + 1) return -1;
            --r;
        }
    }
    return r;
}

// The full title, where selectedText_ may hold the shortened one.
std::string CustomMenuView::getSelectedItemString() const {
    if (_selectedIndex < 0 || _selectedIndex >= static_cast<int64_t>(menuItems_.size())) return "";
    return menuItems_[static_cast<size_t>(_selectedIndex)]->title;
}

void CustomMenuView::hideAllNestedViews() {
    if (childWindow_) return;
    for (auto& child : childWindows_) child->close();
}

void CustomMenuView::drawRect(const appkit::Rect&) {
    auto* g = appkit::GraphicsContext::current();
    const double width = frame().width();
    appkit::setFillColor(appkit::Color::black());
    appkit::fillPath(appkit::BezierPath::roundedRect({0, 0, width, frame().height()}, 4, 4));
    const auto attributes = menuTextAttributes();
    const double w = std::floor(width), h = std::floor(spacing);
    auto root = rootMenu();
    // The choice is kept in the root, so a child menu needs the root's number to place its check
    // mark.
    const int64_t rootFlat = root ? root->flatIndex_ : flatIndex_;
    // A scrolled menu draws the rows between its arrow bands.
    const bool upBand = scrolls() && scrollOffset_ > 0, downBand = scrolls() && scrollOffset_ < maxScrollOffset();
    const bool scrolled = upBand || downBand;
    const double shownFrom = upBand ? h : 0, shownTo = frame().height() - (downBand ? h : 0);
    double y = -scrollOffset_;
    for (size_t i = 0; i < menuItems_.size(); ++i) {
        const MenuItem& item = *menuItems_[i];
        // A row that would reach into a band is left out, but y still moves on by it and by a line
        // after it, so that later rows keep their places.
        if (scrolled && (y < shownFrom || y + h > shownTo)) {
            y += h;
            if (std::find(lines_.begin(), lines_.end(), static_cast<int64_t>(i)) != lines_.end()) y += h;
            continue;
        }
        // Keeps the category lit while its child window is open, even after the pointer has left
        // this view.
        const bool partnerShown = hasSubMenu_ && partnerWindow_ && partnerWindow_->isVisible();
        if (static_cast<int>(i) == highlightedIndex_ && (viewContainsPoint_ || partnerShown)) {
            appkit::setFillColor(appkit::Color::deviceRGB(1.0, 0.5, 0.0));
            appkit::rectFill({0, y, w + 2, h});
        }
        appkit::drawString(item.title, {0, y, w, h}, attributes);
        if (!item.subMenu.empty()) {
            appkit::BezierPath arrow;
            arrow.moveTo({width - 20, y + 4});
            arrow.lineTo({width - 20, y + 14});
            arrow.lineTo({width - 10, y + 9});
            arrow.close();
            appkit::setFillColor(appkit::Color::white());
            appkit::fillPath(arrow);
            const bool holdsSelection = std::any_of(item.subMenu.begin(), item.subMenu.end(),
                                                    [&](const auto& s) { return s->flatIndex == rootFlat; });
            if (holdsSelection && g && !dotImage.isEmpty())
                g->drawImage(dotImage, {0, y, std::trunc(dotImage.size().width), std::trunc(dotImage.size().height)});
        }
        const int64_t s = childWindow_ ? rootFlat : flatIndex_;
        // A flat menu draws no check mark; it appears just in menus with categories and in their
        // children.
        if ((childWindow_ || hasSubMenu_) && item.flatIndex == s && g && !checkImage.isEmpty())
            g->drawImage(checkImage, {0, y, std::trunc(checkImage.size().width), std::trunc(checkImage.size().height)});
        y += h;
        if (std::find(lines_.begin(), lines_.end(), static_cast<int64_t>(i)) != lines_.end()) {
            if (!scrolled || (y >= shownFrom && y + h <= shownTo)) {
                appkit::setFillColor(appkit::Color::rgb255(123, 123, 137));
                appkit::rectFill({0.15 * width, y + 10, 0.7 * width, 1});
            }
            y += h;
        }
    }
    // y started at minus the scroll offset, so adding the offset back gives the height of all the
    // rows.
    menuHeight_ = static_cast<int>(y + scrollOffset_);
    // The arrows of the bands point to the rows out of sight.
    for (const int band : {-1, 1}) {
        if (!(band < 0 ? upBand : downBand)) continue;
        const double top = band < 0 ? 0 : frame().height() - h, mid = top + h / 2, cx = width / 2;
        appkit::BezierPath arrow;
        // The sign of `band` flips the arrow: with rows of 20 the top band has its base at 13 and
        // its tip at 7, pointing up.
        arrow.moveTo({cx - 5, mid - band * 3});
        arrow.lineTo({cx + 5, mid - band * 3});
        arrow.lineTo({cx, mid + band * 3});
        arrow.close();
        appkit::setFillColor(appkit::Color::white());
        appkit::fillPath(arrow);
    }
}

void CustomMenuView::mouseMoved(appkit::Event& event) {
    const appkit::Point p = convertPointFromView(event.locationInWindow, nullptr);
    const bool inside = bounds().contains(p);
    pointer_ = p;
    // Resting on an arrow band the rows scroll, and no row is under the pointer.
    const bool onBand = inside && scrollBandAt(p) != 0;
    if (onBand) autoScroll();
    else stopAutoScroll();
    // A point at 50 with the rows scrolled by 40 and a spacing of 20 is on row 4. The row is then
    // turned into an item, or -1 on a line.
    const int row = spacing > 0 ? static_cast<int>((p.y + scrollOffset_) / spacing) : 0;
    const int i = onBand ? -1 : calculateIndexBetweenLines(row);
    setNeedsDisplay(true);
    // Nothing below depends on more than these two values, so moves within one row end here
    // without touching the child windows.
    if (inside == viewContainsPoint_ && i == highlightedIndex_) return;
    const bool active = inside || childWindow_;
    viewContainsPoint_ = inside;
    // When the pointer leaves a root menu the highlight stays, so the category remains marked on
    // the way to its child. A child menu always takes the new value.
    if (active) highlightedIndex_ = i;

    auto* own = holdingWindow();
    if (!childWindow_ && !childWindows_.empty() && own && own->isVisible()) {
        const appkit::Rect W = own->frame();
        bool keep = false;
        for (auto& c : childWindows_) {
            const appkit::Rect K = c->frame();
            // The child of the row under the pointer opens, after another category's open child is
            // closed. Other children close while the pointer is in this menu.
            if (inside && c->index == highlightedIndex_) {
                if (partnerWindow_ && partnerWindow_->index != highlightedIndex_) partnerWindow_->close();
                if (!c->isVisible()) openChildWindow(*c);
                keep = true;
            } else if (c == partnerWindow_) {
                const appkit::Point q{p.x - (K.minX() - W.minX()), p.y - (W.minY() - K.minY())};
                if (c->menuView->bounds().contains(q)) {
                    c->menuView->setNeedsDisplay(true);
                    keep = true;
                } else if (inside) {
                    c->close();
                }
            } else {
                if (inside) c->close();
                else keep = true;
            }
        }
        if (!keep) partnerWindow_.reset();
    } else {
        partnerWindow_.reset();
    }
    // Done after the child windows are handled, so that falling back to the selected row does not
    // open its child.
    if (retainSelection && !viewContainsPoint_) {
        viewContainsPoint_ = true;
        highlightedIndex_ = static_cast<int>(_selectedIndex);
    }
    setNeedsDisplay(true);
}

// Records the child as partner, closes the children already open and then places and shows this
// one.
void CustomMenuView::openChildWindow(CustomMenuWindow& child) {
    for (auto& c : childWindows_)
        if (c.get() == &child) partnerWindow_ = c;
    preventClose_ = true;
    hideAllNestedViews();
    child.menuView->setNeedsDisplay(true);
    auto* own = holdingWindow();
    if (!own) return;
    const appkit::Rect W = own->frame();
    const double childWidth = child.frame().width();
    double x = W.maxX();
    for (const auto& screen : appkit::Screen::screens()) {
        const double right = screen.frame().maxX();
        // Puts the child on the left if it would cross the screen's right edge: with the menu
        // ending at 1900, a child of 120 and a screen ending at 1920, it goes to the left side.
        if (right >= x && right < x + childWidth) x = W.minX() - childWidth;
    }
    // Rows scrolled out of sight do not count towards the position: item 6 with two rows scrolled
    // away is placed as 4, which is 80 below the menu's lower edge.
    const double scrolledRows = rowHeight() > 0 ? scrollOffset_ / rowHeight() : 0;
    double y = W.minY() - 20.0 * (highlightedIndex_ - scrolledRows);
    if (y < 0) y = 0;
    child.setPopUpParent(own);
    child.setFrameOrigin({x, y});
    child.setLevel(own->level());
    child.setIsVisible(true);
    // The parent menu takes the key state back once the child is shown.
    own->makeKeyWindow();
}

void CustomMenuView::mouseUp(appkit::Event& event) {
    // Stored before the selection, because setSelectedIndex may notify the owner's listeners
    // straight after.
    if (auto owner = menuOwner.lock()) owner->setLastEvent(event);
    // Picks the row highlighted by the last move, not one worked out from this event. A release on
    // a category row, on a line or outside the view leaves the menu as it is.
    if (highlightedIndex_ >= 0 && highlightedIndex_ < static_cast<int>(menuItems_.size()) && viewContainsPoint_ &&
        menuItems_[static_cast<size_t>(highlightedIndex_)]->subMenu.empty())
        setSelectedIndex(highlightedIndex_);
}

void CustomMenuView::mouseEntered(appkit::Event& event) {
    CustomNSView::mouseEntered(event);
    if (childWindow_)
        if (auto root = rootMenu()) root->preventClose_ = true;
    if (auto* w = window()) w->makeKeyAndOrderFront();
}

// Leaving a child hands the key state back to the root menu's window; leaving the root changes
// nothing here.
void CustomMenuView::mouseExited(appkit::Event&) {
    if (!childWindow_) return;
    if (auto owner = menuOwner.lock()) owner->customMenuWindow()->makeKeyWindow();
}

}  // namespace zelmar
