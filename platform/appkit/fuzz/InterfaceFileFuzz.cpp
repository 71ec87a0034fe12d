// Interface files (the JSON descriptions of windows and views): any text given to the loader
// must be made into objects or refused with a reason, never crash it.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/appkit/Application.h"
#include "platform/appkit/InterfaceFile.h"
#include "platform/appkit/Screen.h"
#include "platform/foundation/fuzz/FuzzSupport.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

using namespace appkit;

namespace {

// An owner with outlets and an action of the kinds files connect.
class Owner : public Object {
public:
    Owner() {
        for (const char* name : {"window", "view", "messageField", "button", "spinner", "popUp"})
            setOutlet(name, [this](auto o) { outlets.push_back(o); });
        setActionHandler("yesPressed:", [](Object*) {});
    }
    std::vector<std::shared_ptr<Object>> outlets;
};

struct World {
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop loop{clock};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelmar::fuzz::prepareEnvironment();
    static World world;
    Application::resetForTesting();
    Screen::setScreensForTesting({Screen({0, 0, 1440, 900}, {0, 0, 1440, 875})});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        auto owner = std::make_shared<Owner>();
        std::string error;
        auto file = InterfaceFile::loadFromString(text, owner, &error);
        if (!file && error.empty()) std::abort();  // a refusal always says why
    }
    // Windows the file made are let go with it.
    Application::resetForTesting();
    return 0;
}
