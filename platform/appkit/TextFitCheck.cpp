/*
 * Reports text that is drawn outside the area where it can be seen, or shortened without
 * permission. A view being drawn records itself and its transform in thread-local state through a
 * DrawingView, and checkText uses that record to bring the text's box and ink into the view's
 * space and compare them with what is visible. Failures go to a sink, taken from the environment
 * or set by code. Without a sink, or outside a DrawingView on the same thread, nothing is checked.
 */
#include "platform/appkit/TextFitCheck.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>
#include <typeinfo>

#include <cxxabi.h>

#include "platform/appkit/ScrollView.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"

namespace appkit {

namespace {

thread_local const View* tDrawing = nullptr;
thread_local AffineTransform tViewToBase;

std::mutex& allowedMutex() {
    static std::mutex m;
    return m;
}
std::set<std::string>& allowed() {
    static std::set<std::string> s;
    return s;
}

std::string kindOf(const void* object, const std::type_info& type) {
    (void)object;
    int status = 0;
    // The demangled name is allocated with malloc, hence the free below. If demangling fails, the
    // raw type name is used.
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : type.name();
    std::free(name);
    for (const char* prefix : {"zelmar::", "appkit::"})
        while (out.rfind(prefix, 0) == 0) out.erase(0, std::string(prefix).size());
    return out;
}

std::string formatRect(const Rect& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.1f,%.1f %.1fx%.1f", r.x(), r.y(), r.width(), r.height());
    return buf;
}

// The environment's file, when it names one: failures are appended once each.
TextFitCheck::Sink environmentSink() {
    const char* path = std::getenv("ZELMAR_TEXT_CHECK");
    // An unset or empty variable gives an empty sink, which leaves checking off.
    if (!path || !*path) return nullptr;
    const std::string file = path;
    return [file](const TextFitCheck::Failure& f) {
        static std::mutex m;
        static std::set<std::string> seen;
        const std::string line = TextFitCheck::describe(f);
        std::lock_guard lock(m);
        // The described line is the key, so repeated redraws of one failure write it once per
        // process. The lock also covers the write, keeping lines from mixing.
        if (!seen.insert(line).second) return;
        std::ofstream out(file, std::ios::app);
        out << line << "\n";
    };
}

}  // namespace

// Returns a reference to the pointer so that setSink can redirect it. The environment is read
// once, on the first call.
TextFitCheck::Sink*& TextFitCheck::sink() {
    static Sink fromEnvironment = environmentSink();
    static Sink* current = fromEnvironment ? &fromEnvironment : nullptr;
    return current;
}

void TextFitCheck::setSink(Sink s) {
    // Static because sink() keeps pointing at it. An empty sink turns checking off, including the
    // environment's.
    static Sink set;
    set = std::move(s);
    sink() = set ? &set : nullptr;
}

void TextFitCheck::allowShortening(const std::string& text) {
    std::lock_guard lock(allowedMutex());
    allowed().insert(text);
}

std::string TextFitCheck::describe(const Failure& f) {
    return f.window + " | " + f.view + " | \"" + f.text + "\" | frame " + formatRect(f.frame) + " | ink " +
           formatRect(f.ink) + " | " + f.reason;
}

// Saves the outer view's record and restores it on destruction, so nested drawing works as long as
// the objects end in reverse order.
TextFitCheck::DrawingView::DrawingView(const View* view, const GraphicsContext& g)
    : previous_(tDrawing), previousTransform_(tViewToBase) {
    tDrawing = view;
    tViewToBase = g.transform();
}

TextFitCheck::DrawingView::~DrawingView() {
    tDrawing = previous_;
    tViewToBase = previousTransform_;
}

void TextFitCheck::checkText(const std::string& text, const Rect& box, const Rect& ink, bool clipped,
                             const std::string& shortened) {
    Sink* s = sink();
    const View* view = tDrawing;
    if (!s || !view) return;
    // A transform without an inverse, such as a zero scale, gives no view coordinates, so the text
    // is skipped.
    const auto toView = tViewToBase.inverted();
    if (!toView) return;
    // Everything in the view's own space, then in its window's.
    const Rect boxInView = toView->apply(box);
    const Rect inkInView = toView->apply(ink);
    // Where the view shows: its bounds, cut by each view around it up to the window or up to
    // the document of a scroll view.
    Rect visible = view->bounds();
    const View* inner = view;
    for (const View* up = view->superview(); up; inner = up, up = up->superview()) {
        // Stops below the clip view: text that is merely scrolled out of sight is no failure. The
        // rectangle is then in the space of the scrolled document.
        if (dynamic_cast<const ClipView*>(up)) break;
        visible = inner->convertRectToView(visible, up).intersection(up->bounds());
    }
    visible = inner->convertRectToView(visible, view);
    Window* window = view->window();
    Rect allowedArea = visible;
    if (clipped) allowedArea = allowedArea.intersection(boxInView);
    // Tolerates small overshoots: with a right edge at 100, ink reaching 100.2 passes and 100.3
    // fails.
    constexpr double slack = 0.25;
    const bool inside = inkInView.isEmpty() ||
                        (inkInView.minX() >= allowedArea.minX() - slack && inkInView.maxX() <= allowedArea.maxX() + slack &&
                         inkInView.minY() >= allowedArea.minY() - slack && inkInView.maxY() <= allowedArea.maxY() + slack);
    bool shortenedOk = shortened.empty();
    if (!shortenedOk) {
        std::lock_guard lock(allowedMutex());
        // Permission is looked up by the full text, not by its shortened form.
        shortenedOk = allowed().count(text) > 0;
    }
    if (inside && shortenedOk) return;
    // In the window's points from its top left.
    const double height = window ? window->frame().height() : 0;
    auto inWindow = [&](const Rect& r) {
        const Rect w = view->convertRectToView(r, nullptr);
        // Turns the y axis over: in a window 400 high, a rectangle whose top is at 390 is reported
        // at y 10.
        return window ? Rect(w.x(), height - w.maxY(), w.width(), w.height()) : w;
    };
    Failure f;
    f.window = window ? (!window->title().empty() ? window->title() : kindOf(window, typeid(*window))) : "(no window)";
    f.view = kindOf(view, typeid(*view));
    f.text = text;
    f.frame = inWindow(boxInView);
    f.ink = inWindow(inkInView);
    if (!shortenedOk) f.reason = "shortened to \"" + shortened + "\"";
    if (!inside) {
        std::string where;
        // The text's own box is blamed only when drawing was clipped to it and the ink leaves it;
        // otherwise the visible area is named. A shortening reason, if present, comes first.
        if (clipped && !inkInView.isEmpty() &&
            (inkInView.minX() < boxInView.minX() - slack || inkInView.maxX() > boxInView.maxX() + slack ||
             inkInView.minY() < boxInView.minY() - slack || inkInView.maxY() > boxInView.maxY() + slack))
            where = "cut by its frame";
        else
            where = "cut by the visible area " + formatRect(inWindow(visible));
        f.reason = f.reason.empty() ? where : f.reason + "; " + where;
    }
    (*s)(f);
}

}  // namespace appkit
