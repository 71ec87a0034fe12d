#include "helper/Dialog/DialogWindow.h"

namespace zelmar::helper {

DialogWindow::DialogWindow(appkit::Rect contentRect, unsigned styleMask, int /*backing*/, bool defer)
    : appkit::Window(contentRect, styleMask, defer),
      dialogView(std::make_shared<DialogView>(contentRect)) {
    setTitle("Dialog Window");
    center();
    setMovableByWindowBackground(true);
    setLevel(kLevel);
    setReleasedWhenClosed(false);
    setBackgroundColor(DialogView::kBackgroundColor);
    contentView()->addSubview(dialogView);
}

void DialogWindow::didMake() {
    appkit::Window::didMake();
    setDelegate(std::dynamic_pointer_cast<appkit::WindowDelegate>(shared_from_this()));
}

}  // namespace zelmar::helper
