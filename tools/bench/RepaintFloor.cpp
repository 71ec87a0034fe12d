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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/foundation/ProgramStart.h"

namespace {

const char* const kUsage =
    "usage: repaint-floor [--bars N] [--interval MS]\n"
    "A bare Qt window that repaints N bars of a meter's size (13 unless told) every MS\n"
    "milliseconds (50 unless told), a short run of rows each, as one region.\n";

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

bool count(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int bars = 13, interval = 50;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const bool takesCount = a == "--bars" || a == "--interval";
        if (takesCount && i + 1 < argc &&
            count(argv[i + 1], 1, a == "--bars" ? 1000 : 10000, a == "--bars" ? bars : interval)) {
            ++i;
            continue;
        }
        if (takesCount) std::fprintf(stderr, "repaint-floor: %s needs a whole number in range\n", a.c_str());
        else std::fprintf(stderr, "repaint-floor: unknown option '%s'\n", a.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (auto why = platform::displayUnavailableReason()) {
        std::fprintf(stderr, "repaint-floor: cannot open display: %s\n", why->c_str());
        return 1;
    }
    QApplication app(argc, argv);
    Bars window(bars);
    window.show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &window, [&window] { window.tick(); });
    timer.start(interval);
    return QApplication::exec();
}
