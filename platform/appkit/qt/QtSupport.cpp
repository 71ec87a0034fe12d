#include "platform/appkit/qt/QtSupport.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <memory>
#include <vector>

namespace appkit::qt {

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Windows repaint small areas many times a second (meters). Through X shared memory every
    // paint first waits for the server to finish reading the last one and every flush sends a
    // completion event back; sending the few changed pixels in the request costs less.
    setenv("QT_XCB_NO_MITSHM", "1", 0);
    static int argc = 1;
    static char name[] = "zelmar";
    static char* argv[] = {name, nullptr};
    // Lives for the rest of the process.
    new QApplication(argc, argv);
}

bool hasDisplay() {
    ensureApplication();
    const QString p = QGuiApplication::platformName();
    return p != "offscreen" && p != "minimal";
}

QColor toQColor(const Color& c) {
    return QColor::fromRgbF(static_cast<float>(c.red()), static_cast<float>(c.green()), static_cast<float>(c.blue()),
                            static_cast<float>(c.alpha()));
}

namespace {
struct QtFace {
    QFont font;
    QFontMetricsF metrics;
};

// Fonts are few and drawn often: each thread keeps the Qt font of every font it used, by the
// font's cache key (Qt fonts are not to be shared between threads).
const QtFace& qtFace(const Font& f) {
    static thread_local std::vector<std::unique_ptr<QtFace>> faces;
    const size_t key = f.cacheKey();
    if (key >= faces.size()) faces.resize(key + 1);
    auto& slot = faces[key];
    if (!slot) {
        ensureApplication();
        QFont q(qs(f.family()));
        if (f.pointSize() > 0) q.setPointSizeF(f.pointSize());
        q.setWeight(static_cast<QFont::Weight>(f.weight()));
        q.setItalic(f.italic());
        // Grey antialiasing everywhere, so that text looks the same on every screen, in a bitmap
        // and when drawn from pixels rendered before.
        q.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
        q.setHintingPreference(QFont::PreferNoHinting);
        slot = std::make_unique<QtFace>(QtFace{q, QFontMetricsF(q)});
    }
    return *slot;
}
}  // namespace

const QFont& toQFont(const Font& f) {
    return qtFace(f).font;
}

const QFontMetricsF& fontMetrics(const Font& f) {
    return qtFace(f).metrics;
}

QPainterPath toQPath(const BezierPath& p) {
    QPainterPath q;
    q.setFillRule(p.windingRule() == BezierPath::WindingRule::NonZero ? Qt::WindingFill : Qt::OddEvenFill);
    for (const auto& e : p.elements()) {
        switch (e.type) {
            case BezierPath::ElementType::MoveTo: q.moveTo(e.points[0].x, e.points[0].y); break;
            case BezierPath::ElementType::LineTo: q.lineTo(e.points[0].x, e.points[0].y); break;
            case BezierPath::ElementType::CurveTo:
                q.cubicTo(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
                break;
            case BezierPath::ElementType::Close: q.closeSubpath(); break;
        }
    }
    return q;
}

}  // namespace appkit::qt
