#pragma once

#include <memory>
#include <optional>

#include "platform/appkit/Control.h"
#include "platform/appkit/Menu.h"

namespace appkit {

// A button showing the selected item of its menu; a click opens the menu and the chosen item
// becomes the selection (its state on, every other item off) before the action is sent.
class PopUpButton : public Control {
public:
    explicit PopUpButton(Rect frame = {});

    std::shared_ptr<Menu> menu() const { return menu_; }
    void setMenu(const std::shared_ptr<Menu>& m);
    void addItemWithTitle(const std::string& title, long tag = 0);
    void removeAllItems();
    size_t numberOfItems() const { return menu_->numberOfItems(); }
    std::shared_ptr<MenuItem> itemAt(size_t index) const { return menu_->itemAt(index); }

    std::shared_ptr<MenuItem> selectedItem() const;
    // -1 when nothing is selected.
    long indexOfSelectedItem() const;
    std::string titleOfSelectedItem() const;
    // The selected item's tag; 0 when nothing is selected.
    long selectedTag() const;
    void selectItem(const std::shared_ptr<MenuItem>& item);
    void selectItemAtIndex(long index);
    bool selectItemWithTag(long tag);
    bool selectItemWithTitle(const std::string& title);

    std::string stringValue() const override { return titleOfSelectedItem(); }
    void drawRect(const Rect& dirty) override;
    void mouseDown(Event& e) override;
    bool acceptsFirstMouse(const Event*) override { return true; }

private:
    std::shared_ptr<Menu> menu_;
    std::weak_ptr<MenuItem> selected_;
};

}  // namespace appkit
