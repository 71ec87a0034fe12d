// Draws the artwork of Facet Helper with the application's own drawing layer and writes it into a
// folder:
//   helper-artwork OUTPUT_FOLDER
// The images in resources/helper/images were made with it.

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Bitmap.h"
#include "platform/appkit/GraphicsContext.h"

using namespace appkit;

namespace {

Color rgb(double r, double g, double b, double a = 1) { return Color::rgb255(r, g, b, a); }

// The application icon, 128 points square at two pixels per point: a dark rounded tile with a
// faceted gem above a row of level bars (y grows upwards).
void drawAppIcon(GraphicsContext& g) {
    const Rect tile{8, 8, 112, 112};
    g.setFillColor(rgb(28, 31, 36));
    g.fillPath(BezierPath::roundedRect(tile, 24, 24));
    g.setFillColor(rgb(44, 49, 57));
    g.fillPath(BezierPath::roundedRect(tile.insetBy(4, 4), 20, 20));

    // The gem: four facets around a centre, two shades of teal.
    const Point top{64, 106}, left{34, 74}, right{94, 74}, bottom{64, 44}, centre{64, 78};
    auto facet = [&](Point a, Point b, const Color& c) {
        BezierPath p;
        p.moveTo(a);
        p.lineTo(b);
        p.lineTo(centre);
        p.close();
        g.setFillColor(c);
        g.fillPath(p);
    };
    facet(top, left, rgb(0, 226, 214));
    facet(top, right, rgb(0, 186, 176));
    facet(left, bottom, rgb(0, 150, 142));
    facet(right, bottom, rgb(0, 118, 112));

    // Level bars below the gem.
    const double heights[] = {10, 16, 22, 16, 12, 18, 8};
    for (int i = 0; i < 7; ++i) {
        const Rect bar{27.0 + 11.0 * i, 20, 8, heights[i]};
        g.setFillColor(i == 2 ? rgb(255, 130, 46) : rgb(166, 168, 171));
        g.fillPath(BezierPath::roundedRect(bar, 2, 2));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: helper-artwork OUTPUT_FOLDER\n");
        return 2;
    }
    Bitmap bitmap(Size{128, 128}, 2);
    {
        PainterContext g(bitmap);
        drawAppIcon(g);
    }
    const std::string path = std::string(argv[1]) + "/icon_app_128x128@2x.png";
    if (!bitmap.writePNG(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
