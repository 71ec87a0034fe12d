// Asking whether views show in their window, as the meter tick asks of every metered strip of a
// mixer: 40 strips in a scrolled column, six views deep in a shown window, nothing changing
// between the questions.

#include <benchmark/benchmark.h>

#include "platform/appkit/Application.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

using namespace appkit;

namespace {

void BM_ShowsInWindow40Strips(benchmark::State& state) {
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop loop{clock};
    Application::resetForTesting();
    Screen::setScreensForTesting({Screen({0, 0, 1920, 1080}, {0, 0, 1920, 1055})});
    {
        auto window = Window::make(Rect{0, 0, 1200, 595}, WindowStyle::Titled);
        std::shared_ptr<View> parent = window->contentView();
        for (int depth = 0; depth < 4; ++depth) {
            auto v = std::make_shared<View>(Rect{2, 2, 2400 - depth * 4.0, 590 - depth * 4.0});
            parent->addSubview(v);
            parent = v;
        }
        parent->setBoundsOrigin({300, 0});  // scrolled: some strips lie beyond the left edge
        std::vector<std::shared_ptr<View>> strips;
        for (int i = 0; i < 40; ++i) {
            auto strip = std::make_shared<View>(Rect{i * 57.0, 0, 56, 560});
            parent->addSubview(strip);
            strips.push_back(strip);
        }
        window->orderFront();
        for (auto _ : state) {
            int shown = 0;
            for (const auto& strip : strips) shown += strip->showsInWindow() ? 1 : 0;
            benchmark::DoNotOptimize(shown);
        }
        state.SetItemsProcessed(state.iterations() * 40);
        state.SetLabel("40 strips, 6 views deep");
    }
    Application::resetForTesting();
    Screen::setScreensForTesting({});
}
BENCHMARK(BM_ShowsInWindow40Strips);

}  // namespace
