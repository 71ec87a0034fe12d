#pragma once

#include <memory>

namespace appkit {
class View;
}

namespace zelmar {

class IOMainView;
class MixerMainView;
class MixerSidebar;

// The device view of the primary window as the pages and columns see each other through it: the
// mixer page and its side column, the output page, the surface that takes the keyboard back, the
// mixer content's height, and the layouts of the columns beside the pages.
class DeviceViewAccess {
public:
    virtual ~DeviceViewAccess() = default;

    // The primary window's device surface (the main window view's content view): the view the
    // text fields make first responder again after typing.
    virtual appkit::View* mainWindowContentView() const { return nullptr; }
    // The mixer page and the mixer side column, absent until the controller has built them.
    virtual std::shared_ptr<MixerMainView> mixerView() const { return nullptr; }
    virtual std::shared_ptr<MixerSidebar> mixerSidebar() const { return nullptr; }
    // The output page, absent until the controller has built it.
    virtual std::shared_ptr<IOMainView> ioView() const { return nullptr; }
    // The height of the mixer page's content: the least height of the device settings column.
    virtual double mixerContentHeight() const { return 0; }
    // Lays out the monitor column on the right of the primary window.
    virtual void layoutMonitorSidebar() {}
    // Lays out the Essentials window's view, when there is one.
    virtual void layoutEssentialsView() {}
};

// The device view of the main window controller; nullptr while there is no controller.
DeviceViewAccess* deviceViewAccess();

}  // namespace zelmar
