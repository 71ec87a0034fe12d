// Drawing a window-sized tree of 500 drawn controls into a 1600 × 1000 bitmap.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/appkit/Bitmap.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/Palette.h"
#include "platform/appkit/View.h"

using namespace appkit;

namespace {

// A control as the system draws its own: a rounded body, a value bar, an outline and a label.
class DrawnControl final : public View {
public:
    // Label and font are made once here, before the timed loop starts, so drawRect only reads
    // them.
    DrawnControl(Rect f, int index) : View(f), index_(index) {
        label_ = "Ch " + std::to_string(index);
        font_ = fonts::helveticaNeue(10);
    }
    void drawRect(const Rect& r) override {
        auto* g = GraphicsContext::current();
        g->setFillColor(Color::rgb255(62, 62, 66));
        g->fillPath(BezierPath::roundedRect(r, 4, 4));
        g->setFillColor(index_ % 3 == 0 ? Color::orange() : Color::rgb255(60, 200, 90));
        // The width is the index's last digit in tenths of the room between the margins: index 7
        // in a control 60 wide gives 52 × 0.7 = 36.4 points, index 10 gives 0. Dividing by 10.0
        // keeps the fraction.
        g->fillRect({4, 4, (r.width() - 8) * ((index_ % 10) / 10.0), 6});
        BezierPath knob = BezierPath::oval({r.midX() - 10, r.midY() - 6, 20, 20});
        knob.setLineWidth(2);
        g->setStrokeColor(Color::rgb255(200, 200, 205));
        g->strokePath(knob);
        TextAttributes a;
        a.font = font_;
        a.color = Color::white();
        a.alignment = TextAlignment::Center;
        g->drawText(label_, {0, r.maxY() - 14, r.width(), 12}, a);
    }

private:
    int index_;
    std::string label_;
    std::optional<Font> font_;
};

std::shared_ptr<View> makeTree() {
    auto root = std::make_shared<View>(Rect{0, 0, 1600, 1000});
    root->setLayerBackgroundColor(palette::windowBackground());
    // 25 columns × 20 rows of 60 × 46 controls.
    for (int i = 0; i < 500; ++i) {
        const int col = i % 25, row = i / 25;
        // The steps leave gaps of 3.8 points and keep control 499, in column 24 and row 19, inside
        // the root: its far corner lies at 1595.2, 996.2.
        root->addSubview(std::make_shared<DrawnControl>(Rect{4.0 + col * 63.8, 4.0 + row * 49.8, 60, 46}, i));
    }
    return root;
}

void BM_Draw500Controls(benchmark::State& state) {
    auto root = makeTree();
    Bitmap bmp({1600, 1000});
    // Tree and bitmap serve every round. The root is marked again each time so that the whole tree
    // is due for drawing, and the pixel read gives the result a use.
    for (auto _ : state) {
        PainterContext g(bmp);
        root->setNeedsDisplay(true);
        root->displayIn(g);
        benchmark::DoNotOptimize(bmp.pixel(10, 10));
    }
    state.SetLabel("500 controls, 1600 x 1000");
}
BENCHMARK(BM_Draw500Controls)->Unit(benchmark::kMillisecond);

}  // namespace
