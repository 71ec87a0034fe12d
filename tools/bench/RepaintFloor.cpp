// repaint-floor: what a window with live meters costs on this machine before any of our own
// work. Bare Qt windows, drawn by none of our views, repaint meter-sized bars on every tick, each
// bar a short run of rows that moves, handed to Qt as one region per window: the paint, the flush
// to the window system and the wake-up that any meter tick pays. To stand for a program's
// windows it takes as many bars as they show meters, split over as many windows of the same
// sizes. Run it with cpu-share.sh beside a program to compare the two.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/ProgramStart.h"

namespace {

struct Size {
    int width = 1200, height = 800;
};

// "WxH" or a comma-separated list of them, each side 100 to 10000 pixels.
bool parseSizes(const std::string& text, std::vector<Size>& sizes, std::string& why) {
    std::vector<Size> parsed;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        int w = 0, h = 0;
        char x = 0, rest = 0;
        std::istringstream one(item);
        if (!(one >> w >> x >> h) || x != 'x' || (one >> rest) || w < 100 || h < 100 || w > 10000 || h > 10000) {
            why = "a size is WIDTHxHEIGHT, 100 to 10000 pixels each, not '" + item + "'";
            return false;
        }
        parsed.push_back({w, h});
    }
    if (parsed.empty()) {
        why = "no size given";
        return false;
    }
    sizes = std::move(parsed);
    return true;
}

class Bars : public QWidget {
public:
    Bars(int bars, int first, Size size, int index) : bars_(bars), first_(first) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(size.width, size.height);
        move(40 * index, 40 * index);
        setWindowTitle(QString("repaint-floor %1").arg(index + 1));
    }
    void tick(long ticks) {
        // Bars in rows across the window, 75 pixels apart, each moving 24 rows up and down.
        const int across = std::max(1, (width() - 80) / 75);
        const int rowHeight = std::max(60, std::min(200, (height() - 60) / std::max(1, (bars_ + across - 1) / across)));
        QRegion moved;
        for (int b = 0; b < bars_; ++b) {
            const int i = first_ + b;
            const int middle = 30 + rowHeight / 2 + rowHeight * (b / across);
            const int top = middle + static_cast<int>(std::lround(rowHeight / 3.0 * std::sin(ticks * 0.3 + i))) - 12;
            moved += QRect(40 + 75 * (b % across), std::clamp(top, 0, std::max(0, height() - 24)), i % 3 == 0 ? 13 : 6, 24);
        }
        if (!moved.isEmpty()) repaint(moved);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        const QColor lit = QColor::fromRgb(0, 229, 223), unlit = QColor::fromRgb(82, 82, 86);
        for (const QRect& r : e->region()) {
            p.fillRect(r, unlit);
            p.fillRect(r.adjusted(0, r.height() / 2, 0, 0), lit);
        }
    }

private:
    int bars_, first_;
};

}  // namespace

int main(int argc, char** argv) {
    platform::ProgramStart start(
        {.name = "repaint-floor",
         .synopsis = "repaint-floor [--bars N] [--windows W] [--size WxH[,WxH...]] [--interval MS]",
         .description = "Bare Qt windows that repaint N bars of a meter's size every MS milliseconds, a short run of "
                        "rows each, as one region per window. The bars are split over W windows (the first ones "
                        "take what does not divide); the sizes are taken in turn, the last one for the windows "
                        "after it.\n"});
    int64_t bars = 13, windows = 1, interval = 50;
    std::vector<Size> sizes{Size{}};
    start.whole("--bars", "N", "how many bars move, over all windows (13)", &bars, 1, 1000);
    start.whole("--windows", "W", "how many windows share the bars (1)", &windows, 1, 20);
    start.option("--size", "WxH[,WxH...]", "the windows' sizes in pixels (1200x800)",
                 [&sizes](const std::string& value, std::string& why) { return parseSizes(value, sizes, why); });
    start.whole("--interval", "MS", "milliseconds from one repaint to the next (50)", &interval, 1, 10000);
    if (auto exit = start.parse(argc, argv)) return *exit;
    if (windows > bars) return start.fail("every window needs a bar: --windows is more than --bars");
    if (auto why = platform::displayUnavailableReason()) return start.error("cannot open display: " + *why);
    QApplication app(argc, argv);
    std::vector<std::unique_ptr<Bars>> shown;
    int first = 0;
    for (int w = 0; w < windows; ++w) {
        const int count = static_cast<int>(bars / windows + (w < bars % windows ? 1 : 0));
        const Size size = sizes[std::min<size_t>(static_cast<size_t>(w), sizes.size() - 1)];
        shown.push_back(std::make_unique<Bars>(count, first, size, w));
        shown.back()->show();
        first += count;
    }
    long ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&shown, &ticks] {
        ++ticks;
        for (auto& window : shown) window->tick(ticks);
    });
    timer.start(static_cast<int>(interval));
    return QApplication::exec();
}
