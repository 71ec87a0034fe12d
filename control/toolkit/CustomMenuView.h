#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/Notify.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Image.h"
#include "platform/runloop/Timer.h"

namespace zelmar {

class CustomMenuButton;
class CustomMenuWindow;

// One entry of a drop-down menu. An item with sub-items is a category: it has no flat number
// of its own (-1) and its sub-items are numbered instead.
struct MenuItem {
    std::string title;
    std::vector<std::shared_ptr<MenuItem>> subMenu;
    int64_t flatIndex = -1;
};

// The application's own drop-down menu: a drawn list of items inside a borderless menu window,
// opened by its owner, a menu button. Items with sub-items open a second window beside the menu.
// Every selectable entry has a number in one flat numbering, so that views select an entry
// without knowing whether it sits in a sub-menu. Flipped: row 0 is at the top.
class CustomMenuView : public CustomNSView {
public:
    explicit CustomMenuView(appkit::Rect frame = {});
    // A menu that goes while it scrolls by itself ends its timer.
    ~CustomMenuView() override;

    // How the menu looks and behaves, set by its owner.
    appkit::Image checkImage;
    appkit::Image dotImage;
    bool enableSelectedTextFormatting = false;
    double spacing = 20.0;
    // The pointer's row stays highlighted at the selection when the pointer leaves the menu.
    bool retainSelection = false;
    // The menu button that opens the menu and shows its choice.
    std::weak_ptr<CustomMenuButton> menuOwner;

    // What the menu lists and shows; it changes through the methods below only.
    const std::vector<std::shared_ptr<MenuItem>>& menuItems() const { return menuItems_; }
    // The title the owner shows for the choice (shortened with enableSelectedTextFormatting).
    const std::string& selectedText() const { return selectedText_; }
    // Shows `title` on the owner in place of the chosen entry's, until the next choice (a shorter
    // title of the same entry).
    void showTitle(const std::string& title);
    // The rows after which a separating line is drawn.
    const std::vector<int64_t>& lines() const { return lines_; }
    int menuHeight() const { return menuHeight_; }
    // The row under the pointer, drawn highlighted while the pointer is over the menu (or over the
    // sub-menu it opened).
    int highlightedIndex() const { return highlightedIndex_; }
    bool viewContainsPoint() const { return viewContainsPoint_; }
    // A menu with categories: the windows of their sub-menus, and the one open beside the menu.
    bool hasSubMenu() const { return hasSubMenu_; }
    const std::vector<std::shared_ptr<CustomMenuWindow>>& childWindows() const { return childWindows_; }
    const std::shared_ptr<CustomMenuWindow>& partnerWindow() const { return partnerWindow_; }
    // The sub-menu of a category.
    bool isChildMenu() const { return childWindow_; }
    // The menu stays open while it loses the key to the sub-menu it opens.
    bool preventsClose() const { return preventClose_; }

    int64_t selectedIndex() const { return _selectedIndex; }
    // Every assignment runs the selection procedure: the owner shows the item's title, the
    // menu windows close and, with Notify::Yes, the owner reports a click (a choice made).
    void setSelectedIndex(int64_t index, Notify notify = Notify::Yes);

    // The flat number of the entry last chosen in this root menu or one of its sub-menus; -1
    // where no entry is chosen. A menu without sub-menus numbers its entries as it lists them.
    int64_t pickedFlatIndex() const;

    // Title of the entry with this flat number, or "".
    std::string getNestedSelectedTextByIndex(int64_t flatNumber) const;
    // In a child menu: selects the first top-level item with this flat number.
    void setSelectedIndexByFlatIndex(int64_t flatNumber);
    // Shows the entry with this flat number as the selection; selectedIndex stays, nobody is told.
    void setWithoutNotificationNested(int64_t flatNumber);
    void selectItemWithTitle(const std::string& title);
    // Long selected texts (over 14 characters) become their first 4 and last 7 characters
    // around "...", spaces left out; only with enableSelectedTextFormatting.
    void formatSelectedText();
    static appkit::TextAttributes menuTextAttributes();
    // Empties the menu; the selection fields keep their values.
    void clearMenuItems();
    void addMenuItem(const std::string& title, const std::vector<std::string>& subMenu);
    // A separator below the last item added.
    void addLine();
    double dropdownWidth() const;
    // Sizes the view and its window to the items, at most as high as the limit (whole rows).
    void resizeMenu();
    // A menu taller than `height` points (0: no limit) shows as many whole rows as fit and scrolls:
    // by the wheel, while the pointer rests on the arrow band at an end, and as the arrow keys move
    // the highlight. The view and its window take the new height.
    void limitHeight(double height);
    // How far the rows are scrolled up, in points: a whole number of rows, 0 when every row shows.
    double scrollOffset() const { return scrollOffset_; }
    void setScrollOffset(double offset);
    bool scrolls() const { return maxScrollOffset() > 0; }
    // Scrolls so that the item shows between the arrow bands.
    void scrollToItem(int64_t index);
    // The keys of an open menu: the highlight moves by `step` entries (from outside the items, to
    // the first or the last), and Return picks the highlighted entry as a click does; each answers
    // whether the menu took the key.
    bool moveHighlight(int step);
    bool pickHighlighted();
    void highlightSelection();
    // The item shown on a row, -1 for a separator row.
    int calculateIndexBetweenLines(int row) const;
    std::string getSelectedItemString() const;
    void hideAllNestedViews();

    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }
    bool mouseDownCanMoveWindow() const override { return false; }
    void drawRect(const appkit::Rect& rect) override;
    void mouseMoved(appkit::Event& event) override;
    void mouseUp(appkit::Event& event) override;
    void mouseEntered(appkit::Event& event) override;
    void mouseExited(appkit::Event& event) override;
    void mouseDown(appkit::Event&) override {}
    void rightMouseDown(appkit::Event&) override {}
    void rightMouseUp(appkit::Event&) override {}
    void mouseDragged(appkit::Event&) override {}
    void scrollWheel(appkit::Event& event) override;
    // The arrow band at the top (-1) or bottom (+1) of a scrolled menu at a point of the view, else 0.
    int scrollBandAt(appkit::Point p) const;

private:
    // The menu view of the owner's menu window (the root menu), if there is an owner.
    std::shared_ptr<CustomMenuView> rootMenu() const;
    CustomMenuWindow* holdingWindow() const;
    const MenuItem* entryWithFlatNumber(int64_t flatNumber) const;
    void shortenSelectedText();
    void showSelectedTextOnOwner(bool closeOwnerWindow);
    void openChildWindow(CustomMenuWindow& child);
    double rowHeight() const;
    // The height of every row, the separators included.
    double rowsHeight() const;
    double maxScrollOffset() const;
    // The row (separators counted) on which item `index` lies.
    int64_t rowOfItem(int64_t index) const;
    // While the pointer rests on an arrow band the rows move a row at a time.
    void autoScroll();
    void stopAutoScroll();
    int64_t _selectedIndex = -1;
    std::vector<std::shared_ptr<MenuItem>> menuItems_;
    std::string selectedText_;
    int menuHeight_ = 1;
    int highlightedIndex_ = 1;
    bool viewContainsPoint_ = false;
    std::vector<int64_t> lines_;
    bool hasSubMenu_ = false;
    std::vector<std::shared_ptr<CustomMenuWindow>> childWindows_;
    bool childWindow_ = false;
    std::shared_ptr<CustomMenuWindow> partnerWindow_;
    // While set, the menu window stays open when it loses the key (a sub-menu is being opened).
    bool preventClose_ = false;
    // The flat number of the entry chosen (a menu with categories).
    int64_t flatIndex_ = 0;
    double heightLimit_ = 0;
    double scrollOffset_ = 0;
    // Wheel movement not yet a whole row.
    double wheelRest_ = 0;
    // Where the pointer was last seen over the menu (view coordinates).
    std::optional<appkit::Point> pointer_;
    platform::TimerHandle autoScroll_;

    // The window that holds the menu closes it as the menu's state asks.
    friend class CustomMenuWindow;
};

}  // namespace zelmar
