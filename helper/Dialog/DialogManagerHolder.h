#pragma once

#include <memory>

namespace zelmar::helper {

class DialogManager;

// The helper's application delegate as the managers below it see it: the holder of the dialog
// manager. The driver-dialog manager finds the dialog manager through the shared application's
// delegate; this lets it do so without linking the start-up that makes the delegate.
class DialogManagerHolder {
public:
    virtual ~DialogManagerHolder() = default;
    // Absent until start-up has made it.
    virtual std::shared_ptr<DialogManager> heldDialogManager() const = 0;
};

}  // namespace zelmar::helper
