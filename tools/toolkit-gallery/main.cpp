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
    bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    std::unique_ptr<zelmar::ToolkitGallery> gallery;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(args, &error);
    if (!emulator && !error.empty()) {
        std::fprintf(stderr, "toolkit-gallery: %s\n", error.c_str());
        return 2;
    }
    auto delegate = std::make_shared<GalleryDelegate>();
    appkit::Application::shared().setDelegate(delegate);
    std::vector<char*> rest{argv[0]};
    for (auto& a : args) rest.push_back(a.data());
    return appkit::Application::shared().run(static_cast<int>(rest.size()), rest.data());
}
