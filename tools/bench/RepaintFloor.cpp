// repaint-floor: what a window with live meters costs on this machine before any of our own
// work. A bare Qt window, drawn by none of our views, repaints a row of meter-sized bars on every
// tick, each bar a short run of rows that moves, handed to Qt as one region: the paint, the flush
// to the window system and the wake-up that any meter tick pays. Run it with cpu-share.sh beside
// a program to compare the two.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdint>

#include "platform/foundation/ProgramStart.h"

namespace {

class Bars : public QWidget {
public:
    explicit Bars(int bars) : bars_(bars) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(1200, 800);
        setWindowTitle("repaint-floor");
    }
    void tick() {
        ++ticks_;
        QRegion moved;
        for (int i = 0; i < bars_; ++i) {
            const int top = 200 + static_cast<int>(std::lround(80 * std::sin(ticks_ * 0.3 + i)));
            moved += QRect(40 + (i * 75) % 1100, top + 120 * ((i * 75) / 1100), i % 3 == 0 ? 13 : 6, 24);
        }
        repaint(moved);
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
    int bars_;
    long ticks_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    platform::ProgramStart start({.name = "repaint-floor",
                                  .synopsis = "repaint-floor [--bars N] [--interval MS]",
                                  .description = "A bare Qt window that repaints N bars of a meter's size every MS "
                                                 "milliseconds, a short run of rows each, as one region.\n"});
    int64_t bars = 13, interval = 50;
    start.whole("--bars", "N", "how many bars move (13)", &bars, 1, 1000);
    start.whole("--interval", "MS", "milliseconds from one repaint to the next (50)", &interval, 1, 10000);
    if (auto exit = start.parse(argc, argv)) return *exit;
    if (auto why = platform::displayUnavailableReason()) return start.error("cannot open display: " + *why);
    QApplication app(argc, argv);
    Bars window(static_cast<int>(bars));
    window.show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &window, [&window] { window.tick(); });
    timer.start(static_cast<int>(interval));
    return QApplication::exec();
}
