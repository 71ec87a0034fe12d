#include "control/toolkit/CustomMenuButton.h"

#include <algorithm>

#include "control/access/PopupMenuAccess.h"
#include "device-model/CoreAudioNestedProperty.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/Screen.h"

namespace zelmar {

namespace {
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// Whether `text` wrapped at its spaces, each line as full as it can be, fits in `box` in `font`:
// no word wider than the box, the lines no taller.
bool wrapsWithin(const std::string& text, const appkit::Font& font, const appkit::Size& box) {
    int lines = 0;
    std::string line;
    for (size_t start = 0; start <= text.size();) {
        const size_t space = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, space - start);
        start = space + 1;
        if (word.empty()) continue;
        if (font.widthOfString(word) > box.width) return false;
        const std::string longer = line.empty() ? word : line + " " + word;
        if (line.empty() || font.widthOfString(longer) > box.width) {
            ++lines;
            line = word;
        } else {
            line = longer;
        }
    }
    return lines * font.lineHeight() <= box.height;
}

// The work area (the screen without the desktop's panels) of the screen that shows the middle of
// `r`, else of the main screen.
appkit::Rect workAreaAt(const appkit::Rect& r) {
    const appkit::Point middle{r.midX(), r.midY()};
    for (const auto& screen : appkit::Screen::screens())
        if (screen.frame().contains(middle)) return screen.visibleFrame();
    return appkit::Screen::mainScreen().visibleFrame();
}
}  // namespace

CustomMenuButton::CustomMenuButton(appkit::Rect frame, const std::string& text, const appkit::Color& buttonColor,
                                   const appkit::Color&)
    : CustomButton(frame, text, buttonColor), _customMenuController(std::make_shared<appkit::WindowController>()) {
    _customMenuController->setWindow(customMenuWindow());
    auto& menu = customMenuWindow()->menuView;
    menu->showTitle(text);
    menu->setFrameSize(frame.size);
    textColor = appkit::Color::white();
    buttonColorOff = buttonColor;
    buttonColorOn = appkit::Color::redColor();
    canToggle = false;
}

const std::shared_ptr<CustomMenuWindow>& CustomMenuButton::customMenuWindow() {
    if (!_customMenuWindow) _customMenuWindow = CustomMenuWindow::makeMenuWindow();
    // The menu's link back to its button is made once the button is shared (a constructor
    // cannot hand out a reference to itself), at the first use after that.
    if (_customMenuWindow->menuView->menuOwner.expired())
        if (auto self = weak_from_this().lock())
            _customMenuWindow->menuView->menuOwner = std::static_pointer_cast<CustomMenuButton>(self);
    return _customMenuWindow;
}

void CustomMenuButton::populate(TripletPropertyProtocol& selection) {
    auto menu = customMenuWindow()->menuView;
    if (auto titles = selection.selections()) {
        menu->clearMenuItems();
        for (size_t i = 0; i < titles->size(); ++i) {
            menu->addMenuItem((*titles)[i], {});
            auto current = selection.selectedIndex();
            if (current && *current == static_cast<int>(i)) menu->setSelectedIndex(static_cast<int64_t>(i), Notify::No);
        }
    }
    menu->resizeMenu();
}

void CustomMenuButton::populate(CoreAudioNestedProperty& selection) {
    auto menu = customMenuWindow()->menuView;
    menu->clearMenuItems();
    for (const auto& category : selection.categories()) {
        auto items = selection.itemStringsForCategoryName(category);
        if (items && items->size() != 1) menu->addMenuItem(category, *items);
        else menu->addMenuItem(category, {});
    }
    menu->resizeMenu();
    for (auto& child : menu->childWindows()) child->menuView->resizeMenu();
}

void CustomMenuButton::mouseDown(appkit::Event&) {
    preventNextOpen = (CustomMenuWindow::now() - customMenuWindow()->lastCloseTime) < 0.1;
}

void CustomMenuButton::mouseUp(appkit::Event& event) {
    const bool inside = releaseIsInside(event);
    if (inside && canToggle) _toggleState = !_toggleState;
    else _buttonPressed = false;
    setNeedsDisplay(true);
    if (inside && customMenuWindow()->menuView->menuItems().size() >= 2) openMenuWindow();
}

void CustomMenuButton::openMenuWindow() {
    auto& menuWindow = customMenuWindow();
    auto menu = menuWindow->menuView;
    if (menuWindow->isVisible() || preventNextOpen) {
        menuWindow->setIsVisible(false);
        _toggleState = false;
        setNeedsDisplay(true);
        return;
    }
    if (menu->menuItems().empty() || !window()) {
        setNeedsDisplay(true);
        return;
    }
    menu->limitHeight(0);
    // A pop-up of the button's window, so that it opens at the button wherever the window is.
    menuWindow->setPopUpParent(window());
    const appkit::Rect B = window()->convertRectToScreen(convertRectToView(bounds(), nullptr));
    const double W = menuWindow->frame().width();
    const double w = frame().width();
    double d = (W - w) * 0.5;
    if (remoteButtonStyling) {
        d = -70;
        if (appkit::Screen::mainScreen().frame().maxX() - B.minX() - 70 - W < 0) d = W + 10;
    }
    const double n = static_cast<double>(menu->menuItems().size());
    const double s = static_cast<double>(menu->selectedIndex());
    double x = B.minX() - d;
    double y = B.minY() - 20 * (n - 1 - s);
    menuWindow->setFrameOrigin({x, y});
    for (const auto& screen : appkit::Screen::screens()) {
        const double right = screen.frame().maxX();
        if (right < x) continue;
        if (x + W > right) {
            x = right - W;
            menuWindow->setFrameOrigin({x, y});
        }
        if (y < 0) menuWindow->setFrameOrigin({x, 0});
        break;
    }
    keepInWorkArea(B);
    menu->highlightSelection();
    menuWindow->setLevel(window()->level() + 1);
    menuWindow->makeKeyAndOrderFront();
    _toggleState = true;
    if (auto* popups = popupMenuAccess()) popups->currentPopupWindow = menuWindow;
    setNeedsDisplay(true);
}

void CustomMenuButton::viewWillMoveToWindow(appkit::Window* to) {
    CustomButton::viewWillMoveToWindow(to);
    // The menu's window closes its sub-menus with it.
    if (to == window() || !_customMenuWindow || !_customMenuWindow->isVisible()) return;
    _customMenuWindow->close();
    _toggleState = false;
}

void CustomMenuButton::keepInWorkArea(const appkit::Rect& button) {
    auto& menuWindow = customMenuWindow();
    auto menu = menuWindow->menuView;
    // Where the program cannot see its windows on the screen (a Wayland compositor places them
    // and moves no pop-up onto the screen for its client, weston's least of all), the one room
    // known to be on the screen is the button's own window.
    const appkit::Rect area = appkit::windowPlacesKnown() || !window() ? workAreaAt(button) : window()->frame();
    const appkit::Rect placed = menuWindow->frame();
    if (area.height() <= 0) return;
    // Taller than the area: it shows the rows that fit and scrolls to the others.
    if (placed.height() > area.height()) menu->limitHeight(area.height());
    const double height = menuWindow->frame().height();
    // Moved up or down onto the area, its top where it was if it fits; the rows of a scrolling
    // menu stay where they were placed, as near as the area allows, the chosen one in sight.
    const double y = std::max(area.minY(), std::min(placed.maxY() - height, area.maxY() - height));
    menuWindow->setFrameOrigin({placed.minX(), y});
    menu->setScrollOffset(placed.maxY() - (y + height));
    menu->scrollToItem(menu->selectedIndex());
}

std::string CustomMenuButton::displayTitle() const {
    std::string title = _customMenuWindow ? _customMenuWindow->menuView->selectedText() : buttonText();
    if (remoteButtonStyling) {
        replaceAll(title, "Cantata", "Cnt");
        replaceAll(title, "Source", "Src");
        replaceAll(title, "Headphone/Speaker", "HP/Spkr");
        replaceAll(title, "Speaker Set", "Spkr Set");
        replaceAll(title, "Headphone 1", "HP 1");
        replaceAll(title, "Headphone 2", "HP 2");
    } else {
        replaceAll(title, "From Software", "From SW");
    }
    return title;
}

void CustomMenuButton::drawRect(const appkit::Rect& rect) {
    appkit::Color fill = buttonColorOff;
    if (remoteButtonStyling) {
        textColor = appkit::Color::white();
        if (_toggleState) {
            fill = _hover ? appkit::Color::rgb255(246, 183, 147) : appkit::Color::orange();
        } else if (_hover) {
            textColor = appkit::Color::orange();
        }
    } else {
        appkit::setFillColor(strokeColor);
        appkit::fillPath(appkit::BezierPath::roundedRect(rect, 2, 2));
    }
    appkit::setFillColor(fill);
    appkit::fillPath(appkit::BezierPath::roundedRect(rect.insetBy(1, 1), 2, 2));

    const std::string title = displayTitle();
    // Stored only when it changed, so that drawing asks for at most one more drawing.
    if (title != buttonText()) setButtonText(title);
    appkit::TextAttributes attributes;
    attributes.font = appkit::fonts::helveticaNeue(10);
    attributes.color = textColor;
    attributes.alignment = appkit::TextAlignment::Center;
    attributes.lineBreak = remoteButtonStyling ? appkit::LineBreakMode::WordWrapping : appkit::LineBreakMode::TruncatingMiddle;
    const appkit::Rect textRect = textFullButtonSize
                                      ? bounds()
                                      : appkit::Rect{0, frame().height() * 0.5 - 11 - textOffsetY, rect.width(), 20};
    // A title wrapped in the whole button stays within it: a point smaller at a time, down to
    // 7 points, while its lines run past the button's height or a word past its width.
    if (textFullButtonSize && attributes.lineBreak == appkit::LineBreakMode::WordWrapping)
        for (double size = 10; size > 7 && !wrapsWithin(title, *attributes.font, textRect.size); --size)
            attributes.font = appkit::fonts::helveticaNeue(size - 1);
    appkit::drawString(title, textRect, attributes);
}

}  // namespace zelmar
