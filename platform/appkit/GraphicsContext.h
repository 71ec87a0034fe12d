#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/Image.h"

namespace appkit {

// An affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // This transform applied after `first`.
    AffineTransform after(const AffineTransform& first) const;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Rect apply(const Rect& r) const;
    std::optional<AffineTransform> inverted() const;
    bool operator==(const AffineTransform&) const = default;
};

enum class CompositingOperation { Clear = 0, Copy = 1, SourceOver = 2, SourceIn = 3, SourceOut = 4, SourceAtop = 5, DestinationOver = 6, Xor = 10, PlusLighter = 13 };

// A rectangle and the colour it is filled in.
struct ColoredRect {
    Rect rect;
    Color color;
};

// Where drawing goes. The base space of a context is y-up with its origin at the lower-left
// corner (window coordinates); views push their own transforms. A fresh context fills and strokes
// in black with no clip. Text and images are always drawn upright, the text starting at the top
// of its rectangle, whatever the orientation of the current space.
class GraphicsContext {
public:
    // Room for the states a view tree's drawing saves, nested, without growing.
    GraphicsContext() { stack_.reserve(kUsualDepth); }
    virtual ~GraphicsContext() = default;

    void saveGState();
    void restoreGState();
    void concat(const AffineTransform& t);
    void translate(double dx, double dy) { concat(AffineTransform::translation(dx, dy)); }
    void scale(double sx, double sy) { concat(AffineTransform::scaling(sx, sy)); }
    const AffineTransform& transform() const { return state_.transform; }

    void setFillColor(const Color& c) { state_.fill = c; }
    void setStrokeColor(const Color& c) { state_.stroke = c; }
    void setColor(const Color& c) { state_.fill = c, state_.stroke = c; }
    const Color& fillColor() const { return state_.fill; }
    const Color& strokeColor() const { return state_.stroke; }
    // Multiplies the opacity of everything drawn after (view alpha).
    void multiplyAlpha(double a) { state_.alpha *= a; }
    double alpha() const { return state_.alpha; }
    void setCompositingOperation(CompositingOperation op) { state_.op = op; }
    CompositingOperation compositingOperation() const { return state_.op; }

    void fillRect(const Rect& r);
    // Fills the rectangles in turn, each in its own colour, as fillRect would one after the other
    // (the fill colour stays as it was). A stack of bars drawn so costs what its pixels cost: a
    // painter may compose rectangles that lie in columns of their own and fill each pixel once.
    void fillRects(std::span<const ColoredRect> rects);
    void fillPath(const BezierPath& p);
    void strokePath(const BezierPath& p);
    void strokeRect(const Rect& r, double width = 1);
    // Narrows the clip to the rectangle or path (never widens it).
    void clipToRect(const Rect& r);
    // Whether everything the clip lets through lies inside a rectangle of the current space (so
    // that clipping to it would change nothing).
    bool clipLiesWithin(const Rect& r) const;
    void clipToPath(const BezierPath& p);
    void drawText(const std::string& text, const Rect& r, const TextAttributes& attributes);
    // Draws the part `source` of the image (in the image's own y-up points; the zero rectangle for
    // the whole image) scaled into `dest`.
    void drawImage(const Image& image, const Rect& dest, const Rect& source = {},
                   CompositingOperation op = CompositingOperation::SourceOver, double fraction = 1.0);
    void drawImageAt(const Image& image, Point p, double fraction = 1.0) {
        drawImage(image, Rect(p, image.size()), {}, CompositingOperation::SourceOver, fraction);
    }

    // The context drawing is directed to now (set while views draw).
    static GraphicsContext* current();
    class Scope {
    public:
        explicit Scope(GraphicsContext& c);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        GraphicsContext* previous_;
    };

protected:
    struct State {
        AffineTransform transform;
        Color fill = Color::black();
        Color stroke = Color::black();
        double alpha = 1.0;
        CompositingOperation op = CompositingOperation::SourceOver;
        // The bounding box of the clip in the base space; absent while nothing clips.
        std::optional<Rect> clipBounds;
    };
    const State& state() const { return state_; }
    // Whether nothing of a rectangle of the base space can show through the clip (a point of
    // slack covers the pixels a clip edge shares with its neighbour).
    bool outsideClip(const Rect& baseRect) const;

    virtual void doSave() = 0;
    virtual void doRestore() = 0;
    virtual void doFillRect(const Rect& r, const Color& c) = 0;
    // The rectangles with the context's alpha already in their colours; one after the other
    // unless the context knows better.
    virtual void doFillRects(std::span<const ColoredRect> rects) {
        for (const auto& [rect, color] : rects) doFillRect(rect, color);
    }
    virtual void doFillPath(const BezierPath& p, const Color& c) = 0;
    virtual void doStrokePath(const BezierPath& p, const Color& c, double width) = 0;
    virtual void doClipRect(const Rect& r) = 0;
    virtual void doClipPath(const BezierPath& p) = 0;
    virtual void doDrawText(const std::string& text, const Rect& r, const TextAttributes& a) = 0;
    virtual void doDrawImage(const Image& image, const Rect& dest, const Rect& source, CompositingOperation op,
                             double fraction) = 0;

private:
    static constexpr size_t kUsualDepth = 32;
    void narrowClipBounds(const Rect& r);
    State state_;
    std::vector<State> stack_;
};

// Shorthands on the current context, for drawRect code.
void setFillColor(const Color& c);
void setStrokeColor(const Color& c);
void rectFill(const Rect& r);
void rectsFill(std::span<const ColoredRect> rects);
void fillPath(const BezierPath& p);
void strokePath(const BezierPath& p);
void drawString(const std::string& text, const Rect& r, const TextAttributes& attributes);

// Logs every drawing operation with its colour and rectangles, for exact tests.
class RecordingContext final : public GraphicsContext {
public:
    struct Operation {
        std::string op;     // "fillRect", "fillPath", "strokePath", "clip", "text", "image"
        Color color;        // fill or stroke colour (alpha already multiplied in)
        Rect rect;          // in the drawing view's own coordinates (path bounds for paths)
        Rect baseRect;      // the same in the context's base space
        double lineWidth = 0;
        std::string text;   // text drawn, or the image's name
        Rect source;        // image source rectangle
        double fraction = 1;
        CompositingOperation compositing = CompositingOperation::SourceOver;
        BezierPath path;
        std::optional<Font> font;
    };

    const std::vector<Operation>& operations() const { return ops_; }
    void clear() { ops_.clear(); }
    // Operations of one kind.
    std::vector<Operation> operationsNamed(const std::string& op) const;

protected:
    void doSave() override {}
    void doRestore() override {}
    void doFillRect(const Rect& r, const Color& c) override;
    void doFillPath(const BezierPath& p, const Color& c) override;
    void doStrokePath(const BezierPath& p, const Color& c, double width) override;
    void doClipRect(const Rect& r) override;
    void doClipPath(const BezierPath& p) override;
    void doDrawText(const std::string& text, const Rect& r, const TextAttributes& a) override;
    void doDrawImage(const Image& image, const Rect& dest, const Rect& source, CompositingOperation op,
                     double fraction) override;

private:
    std::vector<Operation> ops_;
};

}  // namespace appkit
