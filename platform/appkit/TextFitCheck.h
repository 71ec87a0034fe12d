#pragma once

#include <functional>
#include <string>

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Geometry.h"

namespace appkit {

class View;

// A check that every text drawn shows whole: while it is on, each text drawn into a bitmap or a
// window is laid out as it is drawn and compared with where it may show. A text fails when the
// ink of its glyphs (descenders and overhangs included) reaches past the box it is drawn in
// where that box cuts it, past its view or a view around it, or past its window; or when its
// line-break mode shortened it with an ellipsis. Views inside a scroll view are cut only by the
// views up to the scrolled document: scrolling them into sight is the user's.
//
// It is off unless a test turns it on, or the environment variable ZELMAR_TEXT_CHECK names a
// file: then every failure is appended to that file as one line. Drawing costs nothing more
// while it is off.
class TextFitCheck {
public:
    struct Failure {
        std::string window;  // the window's title, else its kind
        std::string view;    // the kind of view that drew the text
        std::string text;
        std::string reason;
        Rect frame;          // the box the text was drawn in, in window points from the top left
        Rect ink;            // where its glyphs' ink lies, the same way
    };
    using Sink = std::function<void(const Failure&)>;

    static bool enabled() { return sink() != nullptr; }
    // Turns the check on with `sink` hearing every failure, or off with an empty one.
    static void setSink(Sink s);
    // "window | view | "text" | frame x,y w×h | ink x,y w×h | reason"
    static std::string describe(const Failure& f);

    // Texts whose shortening is asked for: names as long as the user may type them, shown
    // shortened where their field is narrower.
    static void allowShortening(const std::string& text);

    // Set while a view draws itself: the view, and its own space in the context's base space.
    class DrawingView {
    public:
        DrawingView(const View* view, const GraphicsContext& g);
        ~DrawingView();
        DrawingView(const DrawingView&) = delete;
        DrawingView& operator=(const DrawingView&) = delete;

    private:
        const View* previous_;
        AffineTransform previousTransform_;
    };

    // Called by the drawing context for each text it draws while the check is on: `box` and
    // `ink` in the base space of the context, `clipped` whether the layout is drawn clipped to
    // the box, `shortened` the ellipsised text when the layout shortened it.
    static void checkText(const std::string& text, const Rect& box, const Rect& ink, bool clipped,
                          const std::string& shortened);

private:
    static Sink*& sink();
};

}  // namespace appkit
