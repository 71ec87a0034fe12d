// toolkit-gallery: every control of the control application's toolkit, bound to live settings of
// the emulated unit (or of a shared audio server). Shown on screen when a display is there;
// "--snapshot DIR" writes the window to DIR as a PNG, headless, and quits.
//   toolkit-gallery [--emulate UNITS | --emulator shared|embedded] [--snapshot DIR]

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "emulator/EmbeddedEmulator.h"
#include "tools/toolkit-gallery/ToolkitGallery.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/ProgramStart.h"

namespace {

class GalleryDelegate : public appkit::ApplicationDelegate {
public:
    void applicationDidFinishLaunching() override {
        auto unit = zelmar::findFirstUnit();
        if (!unit) {
            std::fprintf(stderr, "toolkit-gallery: no unit found\n");
            appkit::Application::shared().terminate();
            return;
        }
        gallery = std::make_unique<zelmar::ToolkitGallery>(*unit);
        gallery->window->makeKeyAndOrderFront();
    }
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }
    std::unique_ptr<zelmar::ToolkitGallery> gallery;
};

}  // namespace

int main(int argc, char** argv) {
    platform::ProgramStart start({.name = "toolkit-gallery",
                                  .bundleIdentifier = "com.zelmarworks.ToolkitGallery",
                                  .displayName = "Toolkit Gallery",
                                  .synopsis = "toolkit-gallery [--emulate UNITS] [--snapshot DIR]",
                                  .description = "Every control of the control application's toolkit, bound to live "
                                                 "settings of the emulated unit.\n",
                                  .window = true,
                                  .units = true,
                                  .verboseSwitch = true});
    if (auto exit = start.parse(argc, argv)) return *exit;
    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(start, &error);
    if (!emulator) return start.fail(error);
    auto delegate = std::make_shared<GalleryDelegate>();
    appkit::Application::shared().setDelegate(delegate);
    return appkit::Application::shared().run(start);
}
