#include "platform/appkit/qt/QtSupport.h"
#include "platform/appkit/qt/WindowPolicy.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QScreen>
#include <QToolTip>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>
// The XKB header names a member `explicit`, a word of C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "platform/appkit/Bitmap.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Palette.h"
#include "platform/appkit/qt/RecentlyUsed.h"
#include "platform/foundation/Bundle.h"

namespace appkit::qt {

namespace {
std::string bundleString(const char* key, const char* fallback) {
    const platform::PlistDictionary info = platform::Bundle::main().infoDictionary();
    const platform::PlistValue* value = info.find(key);
    return value && value->string() ? *value->string() : std::string(fallback);
}
}  // namespace

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Windows repaint small areas many times a second (meters). Through X shared memory every
    // paint first waits for the server to finish reading the last one and every flush sends a
    // completion event back; sending the few changed pixels in the request costs less.
    setenv("QT_XCB_NO_MITSHM", "1", 0);
    // Under Wayland no program knows where its windows are; Qt's Wayland platform then has every
    // window at the screen's top left by default, while the widgets keep the places they were
    // given: a pop-up placed from those (a menu at its control) lands as far off as its window's
    // frame is from the top left. Kept, the places a window is given are where Qt has it, and
    // pop-ups open where they belong relative to it.
    setenv("QT_WAYLAND_DISABLE_FIXED_POSITIONS", "1", 0);
    // The command names the program to the desktop: the class of its windows (WM_CLASS, which a
    // desktop file's StartupWMClass matches) and, on Wayland, its desktop file.
    static std::string command = bundleString("CFBundleExecutable", "zelmar");
    static int argc = 1;
    static char* argv[] = {command.data(), nullptr};
    // Lives for the rest of the process.
    new QApplication(argc, argv);
    QCoreApplication::setApplicationName(qs(command));
    QGuiApplication::setDesktopFileName(qs(command));
    applyLook();
    keyRepeatsSendReleases();
}

namespace {
// Asks the X server for a held key's repeats as presses alone (XKB's detectable auto-repeat):
// without it, each repeat is a release and a press, and a client can only guess from what it has
// received so far whether a release is the user's. Whether the server took the request.
bool askForRepeatsAsPresses(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
    if (!xkb || !xkb->present) return false;
    xcb_xkb_use_extension_reply_t* use =
        xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool usable = use && use->supported;
    std::free(use);
    if (!usable) return false;
    constexpr uint32_t presses = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    xcb_xkb_per_client_flags_reply_t* flags = xcb_xkb_per_client_flags_reply(
        c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, presses, presses, 0, 0, 0), nullptr);
    const bool taken = flags && (flags->value & presses);
    std::free(flags);
    return taken;
}
}  // namespace

bool keyRepeatsSendReleases() {
    // Asked once, on the connection Qt opened, before any window takes keys.
    static const bool releases = [] {
        auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* c = x11 ? x11->connection() : nullptr;
        return c && !xcb_connection_has_error(c) && !askForRepeatsAsPresses(c);
    }();
    return releases;
}

std::string programName() { return bundleString("CFBundleName", "Zelmar"); }

QString windowManagerTitle(const std::string& title) { return qs(title.empty() ? programName() : title); }

namespace {
// Qt's own style for its widgets, with the menu bar opened by Alt alone, as Qt users expect of a
// menu bar (Fusion leaves it to the keyboard's mnemonics), and push buttons drawn as the view
// layer draws its own: the default button filled in blue, the keyboard focus a ring of its own
// (Fusion gives both the same outline, so nothing showed which button Space would press). The
// focus moves no default: a push button that takes it (by Tab or a press let go off it) is ringed
// and pressed by Space, and the dialog's default button keeps its fill and Return. Qt would make
// any focused button of a dialog its default, drawn so and pressed by Return.
class Look final : public QProxyStyle {
public:
    Look() : QProxyStyle(QStringLiteral("Fusion")) {}
    using QProxyStyle::polish;
    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        if (auto* button = qobject_cast<QPushButton*>(widget)) button->setAutoDefault(false);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (hint == SH_MenuBar_AltKeyNavigation) return 1;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element != CE_PushButtonBevel || !button || (button->features & QStyleOptionButton::Flat))
            return QProxyStyle::drawControl(element, option, painter, widget);
        const QRect r = button->rect;
        const double height = r.y() + r.height();
        painter->save();
        {
            PainterContext g(painter, height);
            const Rect bounds{static_cast<double>(r.x()), 0, static_cast<double>(r.width()), static_cast<double>(r.height())};
            const bool isDefault = button->features & QStyleOptionButton::DefaultButton;
            drawPushButtonBezel(g, bounds, isDefault, button->state & State_Enabled,
                                button->state & (State_Sunken | State_On), button->state & State_HasFocus);
        }
        painter->restore();
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // A push button's focus is its ring, drawn with its bezel.
        if (element == PE_FrameFocusRect && qobject_cast<const QPushButton*>(widget)) return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};
}  // namespace

void applyLook() {
    // Menus, alerts, file panels and tool tips drawn by Qt look like the drawn views beside them:
    // the same face (the system font's) and the same dark colours, set once for every program. A
    // desktop theme does not replace them: file panels are Qt's own, not the desktop's.
    QApplication::setStyle(new Look);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // (Made here rather than through the face cache, which itself makes sure of the application.)
    const Font system = Font::systemFont(13);
    QFont font(qs(system.family()));
    font.setPointSizeF(system.pointSize());
    QApplication::setFont(font);
    QPalette p;
    const QColor window = toQColor(palette::windowBackground()), base(28, 28, 30), button(62, 62, 66), text(235, 235, 240);
    const QColor disabledText(130, 130, 135), highlight(232, 130, 30);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    // The bevels and frames Fusion draws from these stay dark too.
    p.setColor(QPalette::Light, button.lighter(130));
    p.setColor(QPalette::Midlight, button.lighter(115));
    p.setColor(QPalette::Mid, button.darker(130));
    p.setColor(QPalette::Dark, base.darker(130));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, highlight);
    p.setColor(QPalette::PlaceholderText, disabledText);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    QApplication::setPalette(p);
    QToolTip::setPalette(p);
    QToolTip::setFont(font);
}

std::string iconInitials(const std::string& name) {
    std::string initials;
    bool wordStart = true;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u)) {
            wordStart = true;
            continue;
        }
        if (wordStart && initials.size() < 2) initials += static_cast<char>(std::toupper(u));
        wordStart = false;
    }
    return initials;
}

void ensureProgramIcon() {
    static bool set = false;
    if (set) return;
    ensureApplication();
    set = true;
    QPixmap pixmap;
    if (auto image = Image::named("AppIcon"); image && !image->isEmpty()) pixmap = QPixmap::fromImage(image->data()->get());
    if (pixmap.isNull()) {
        const std::string initials = iconInitials(programName());
        pixmap = QPixmap(128, 128);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(toQColor(palette::windowBackground()));
        p.drawRoundedRect(QRectF(4, 4, 120, 120), 26, 26);
        p.setBrush(QColor(0, 206, 195));
        p.drawRoundedRect(QRectF(4, 100, 120, 24), 12, 12);
        p.drawRect(QRectF(4, 100, 120, 12));
        QFont font = QApplication::font();
        font.setBold(true);
        font.setPixelSize(initials.size() > 1 ? 52 : 64);
        p.setFont(font);
        p.setPen(QColor(235, 235, 240));
        p.drawText(QRectF(4, 4, 120, 96), Qt::AlignCenter, qs(initials));
    }
    QApplication::setWindowIcon(QIcon(pixmap));
}

namespace {
// Whether the program's X server is XWayland, for a screen of it: the server offers the extension
// of that name, or (a server older than that extension) names its RandR outputs after itself
// ("XWAYLAND0"); false off X.
bool onXWayland(xcb_connection_t* c, const QScreen& screen) {
    static const bool extension = [c] {
        static const char name[] = "XWAYLAND";
        xcb_query_extension_reply_t* reply =
            xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr);
        const bool present = reply && reply->present;
        std::free(reply);
        return present;
    }();
    return extension || screen.name().startsWith(QLatin1String("XWAYLAND"));
}
// Whether the window manager publishes a work area (_NET_WORKAREA on the root window).
bool workAreaPublished(xcb_connection_t* c) {
    static const char name[] = "_NET_WORKAREA";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    const xcb_atom_t workArea = atom ? atom->atom : XCB_NONE;
    std::free(atom);
    if (workArea == XCB_NONE) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_property_reply_t* value =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, workArea, XCB_ATOM_ANY, 0, 0), nullptr);
    const bool published = value && value->type != XCB_NONE;
    std::free(value);
    return published;
}
}  // namespace

WindowPolicy::WindowSystem windowSystem(const QScreen& screen) {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return WindowPolicy::WindowSystem::Wayland;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (c && !xcb_connection_has_error(c) && onXWayland(c, screen)) return WindowPolicy::WindowSystem::XWayland;
    return WindowPolicy::WindowSystem::X11;
}

QRect workArea(const QScreen& screen) {
    const auto area = [](const QRect& r) {
        return WindowPolicy::Area{static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
                                  static_cast<double>(r.height())};
    };
    const auto ws = windowSystem(screen);
    bool published = true;
    if (ws == WindowPolicy::WindowSystem::XWayland) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        published = workAreaPublished(x11->connection());
    }
    const WindowPolicy::Area work = WindowPolicy::workArea(area(screen.geometry()), area(screen.availableGeometry()), ws, published);
    return QRect(static_cast<int>(work.x), static_cast<int>(work.y), static_cast<int>(work.width), static_cast<int>(work.height));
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
    // Widths measured lately: menus and buttons measure the same few hundred strings every time
    // a window is built.
    RecentlyUsed<std::string, double, 1024> widths;
};

// The views measure in points of 1/72 inch, one point to a pixel at scale 1, and so do the font
// sizes they ask for; Qt's point is one of its logical inch (96 dots or the screen's). A font is
// asked of Qt at the size that gives as many pixels as the view's points, and laid out with no
// device, so that text takes the same room on every screen, in a bitmap and in a window.
double qtPointsPerPoint() {
    static const double factor = [] {
        ensureApplication();
        double dpi = 96;
        if (!QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
            if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = std::round(screen->logicalDotsPerInchY());
        return dpi > 0 ? 72.0 / dpi : 0.75;
    }();
    return factor;
}

// Fonts are few and drawn often: each thread keeps the Qt font of every font it used, by the
// font's cache key (Qt fonts are not to be shared between threads).
QtFace& qtFace(const Font& f) {
    static thread_local std::vector<std::unique_ptr<QtFace>> faces;
    const size_t key = f.cacheKey();
    if (key >= faces.size()) faces.resize(key + 1);
    auto& slot = faces[key];
    if (!slot) {
        ensureApplication();
        QFont q(qs(f.family()));
        if (f.pointSize() > 0) q.setPointSizeF(f.pointSize() * qtPointsPerPoint());
        q.setWeight(static_cast<QFont::Weight>(f.weight()));
        q.setItalic(f.italic());
        // Grey antialiasing everywhere, so that text looks the same on every screen, in a bitmap
        // and when drawn from pixels rendered before.
        q.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
        q.setHintingPreference(QFont::PreferNoHinting);
        slot = std::make_unique<QtFace>(QtFace{q, QFontMetricsF(q), {}});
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

double widthOfString(const Font& f, const std::string& text) {
    QtFace& face = qtFace(f);  // this thread's own, and so is its cache
    return face.widths.get(text, [&] { return face.metrics.horizontalAdvance(qs(text)); });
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

QRegion regionOf(const std::vector<QRect>& rects) {
    // The rows where some rectangle starts or ends cut the region into slabs; a slab's rectangles
    // are the runs of columns the rectangles across it cover, left to right, runs that touch
    // joined. A slab with the same runs as the one just above it, touching it, lengthens that
    // one's rectangles: what Qt's own joins keep too. The slabs are taken top down, with the
    // rectangles across the current one at hand.
    std::vector<QRect> marks;
    marks.reserve(rects.size());
    std::vector<int> rows;
    rows.reserve(2 * rects.size());
    for (const QRect& r : rects)
        if (!r.isEmpty()) {
            marks.push_back(r);
            rows.push_back(r.top());
            rows.push_back(r.top() + r.height());
        }
    if (rows.empty()) return {};
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::sort(marks.begin(), marks.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    std::vector<QRect> out, across;
    std::vector<std::pair<int, int>> runs, previous;
    size_t next = 0;           // the first mark not yet reached
    size_t previousStart = 0;  // where the slab above begins in `out`
    int previousBottom = 0;    // one past its last row
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        const int top = rows[i], bottom = rows[i + 1];
        std::erase_if(across, [top](const QRect& r) { return r.top() + r.height() <= top; });
        for (; next < marks.size() && marks[next].top() <= top; ++next) across.push_back(marks[next]);
        if (across.empty()) continue;
        runs.clear();
        for (const QRect& r : across) runs.emplace_back(r.left(), r.left() + r.width());
        std::sort(runs.begin(), runs.end());
        size_t joined = 0;
        for (size_t k = 1; k < runs.size(); ++k) {
            if (runs[k].first <= runs[joined].second) runs[joined].second = std::max(runs[joined].second, runs[k].second);
            else runs[++joined] = runs[k];
        }
        runs.resize(joined + 1);
        if (!out.empty() && previousBottom == top && runs == previous) {
            for (size_t k = previousStart; k < out.size(); ++k) out[k].setBottom(bottom - 1);
        } else {
            previousStart = out.size();
            for (const auto& [left, right] : runs) out.emplace_back(left, top, right - left, bottom - top);
            previous = runs;
        }
        previousBottom = bottom;
    }
    QRegion region;
    region.setRects(out.data(), static_cast<int>(out.size()));
    return region;
}

}  // namespace appkit::qt
