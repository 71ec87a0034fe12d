/*
 * Draws and runs a button whose state is a menu plus a weak reference to the chosen item.
 * Selecting by index, tag, title or click ends in selectItem, which rewrites the on and off states
 * of the whole menu together with the reference. The title, tag and index getters read back
 * through selectedItem, so they agree on what counts as selected. A click runs the backend's
 * pop-up in the event-tracking mode, then selects, then performs the item's own action, and last
 * sends the button's.
 */
#include "platform/appkit/PopUpButton.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/ModalBackend.h"
#include "platform/runloop/RunLoop.h"

namespace appkit {

PopUpButton::PopUpButton(Rect frame) : Control(frame), menu_(std::make_shared<Menu>()) {
    menu_->setAutoenablesItems(false);
}

void PopUpButton::setMenu(const std::shared_ptr<Menu>& m) {
    menu_ = m ? m : std::make_shared<Menu>();
    selected_.reset();
    // The loop does not stop at the first match, so of several items that are on the last becomes
    // the selection.
    for (auto& i : menu_->items())
        if (i->state() == ControlState::On) selected_ = i;
    // With no item on, the first is selected; an empty menu leaves the button without a selection.
    if (selected_.expired() && menu_->numberOfItems() > 0) selectItemAtIndex(0);
    setNeedsDisplay(true);
}

void PopUpButton::addItemWithTitle(const std::string& title, long tag) {
    auto item = menu_->addItem(title, "", "");
    item->setTag(tag);
    if (selected_.expired()) selectItem(item);
}

void PopUpButton::removeAllItems() {
    menu_->removeAllItems();
    selected_.reset();
    setNeedsDisplay(true);
}

std::shared_ptr<MenuItem> PopUpButton::selectedItem() const {
    auto s = selected_.lock();
    // Someone else may keep a removed item alive, so a live reference is not enough: the item must
    // still be in this menu. The test is on the optional, so index 0 passes.
    if (s && menu_->indexOfItem(s.get())) return s;
    return nullptr;
}

long PopUpButton::indexOfSelectedItem() const {
    auto s = selectedItem();
    if (!s) return -1;
    return static_cast<long>(*menu_->indexOfItem(s.get()));
}

std::string PopUpButton::titleOfSelectedItem() const {
    auto s = selectedItem();
    return s ? s->title() : std::string();
}

long PopUpButton::selectedTag() const {
    auto s = selectedItem();
    return s ? s->tag() : 0;
}

void PopUpButton::selectItem(const std::shared_ptr<MenuItem>& item) {
    // A null item matches none and turns every state off.
    for (auto& i : menu_->items()) i->setState(i == item ? ControlState::On : ControlState::Off);
    selected_ = item;
    setNeedsDisplay(true);
}

void PopUpButton::selectItemAtIndex(long index) {
    if (index < 0) {
        selectItem(nullptr);
        return;
    }
    selectItem(menu_->itemAt(static_cast<size_t>(index)));
}

bool PopUpButton::selectItemWithTag(long tag) {
    auto item = menu_->itemWithTag(tag);
    if (!item) return false;
    selectItem(item);
    return true;
}

bool PopUpButton::selectItemWithTitle(const std::string& title) {
    auto item = menu_->itemWithTitle(title);
    if (!item) return false;
    selectItem(item);
    return true;
}

void PopUpButton::mouseDown(Event&) {
    if (!isEnabled() || menu_->numberOfItems() == 0) return;
    // The pop-up and the actions can run code that drops the last other reference to this button,
    // and members are still used after them.
    auto keep = shared_from_this();
    std::optional<size_t> chosen;
    {
        platform::RunLoop::ModeScope mode(platform::RunLoop::main(), platform::RunLoopMode::EventTracking);
        auto sel = selectedItem();
        PopUpMenuRequest req{menu_.get(), convertPointToScreen({bounds().minX(), bounds().maxY()}),
                             sel ? menu_->indexOfItem(sel.get()) : std::nullopt};
        chosen = ModalBackend::current().popUpMenu(req);
    }
    // Closing the menu without a choice keeps the selection and sends nothing.
    if (!chosen) return;
    auto item = menu_->itemAt(*chosen);
    if (!item || item->isSeparatorItem() || !item->isEnabled()) return;
    selectItem(item);
    if (!item->action().empty()) menu_->performActionForItem(item);
    sendAction();
}

void PopUpButton::drawRect(const Rect&) {
    auto* g = GraphicsContext::current();
    const Rect b = bounds().insetBy(2, 2);
    g->setFillColor(Color::rgb255(92, 92, 98));
    g->fillPath(BezierPath::roundedRect(b, 5, 5));
    TextAttributes a;
    a.font = resolvedFont();
    a.color = isEnabled() ? Color::calibratedRGB(0.9, 0.9, 0.9) : Color::calibratedRGB(0.5, 0.5, 0.5);
    a.lineBreak = LineBreakMode::TruncatingTail;
    const double lineH = a.font->lineHeight();
    // The text starts 8 in and ends 20 before the right edge, clear of the arrows: a 96 wide b
    // leaves 68 for the title.
    g->drawText(titleOfSelectedItem(), {b.minX() + 8, b.midY() - lineH / 2, std::max(0.0, b.width() - 28), lineH}, a);
    // The up and down arrows.
    const double cx = b.maxX() - 10, cy = b.midY();
    BezierPath up, down;
    up.moveTo({cx - 3.5, cy + 1.5});
    up.lineTo({cx, cy + 5});
    up.lineTo({cx + 3.5, cy + 1.5});
    up.close();
    down.moveTo({cx - 3.5, cy - 1.5});
    down.lineTo({cx, cy - 5});
    down.lineTo({cx + 3.5, cy - 1.5});
    down.close();
    g->setFillColor(a.color);
    g->fillPath(up);
    g->fillPath(down);
}

}  // namespace appkit
