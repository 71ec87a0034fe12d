// Makes the snapshot templates of Zelmar Control and their pictures:
//   snapshot-templates OUTPUT_FOLDER
// For each system of the table it starts the emulated audio server with that system, reads the
// system's state as the plug-in gives it and saves one template file per layout, with the GUI
// settings of that layout; it draws each template's thumbnail (TIFF), the model icons and the
// application icon of the Snapshots window (PNG), and writes the templates description. The
// files in resources/control were made with it:
//   OUTPUT_FOLDER/SnapshotTemplates/SnapshotThumbnailsDoc.xml, <system>/<layout>.zmr, <picture>.tif
//   OUTPUT_FOLDER/images/<icon>@2x.png

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/ModelTable.h"
#include "control/access/ControllerAccessPoints.h"
#include "control/access/ModelPictures.h"
#include "control/essentials/EssentialsView.h"
#include "control/essentials/EssentialsWindow.h"
#include "control/snapshots/SnapshotFile.h"
#include "device-model/DevicesManager.h"
#include "emulator/Emulator.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Bitmap.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Palette.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/runloop/RunLoop.h"

namespace fs = std::filesystem;
using namespace appkit;
using platform::PlistArray;
using platform::PlistDictionary;
using zelmar::catalogue::ModelInfo;
using zelmar::catalogue::ZelmarModel;

namespace {

// A system of one or two units; its scenario, template folder and short name come from the model
// table's keys and names ("FacetA+FacetB", "FacetA-FacetB", "Facet A + Facet B").
struct System {
    std::vector<ZelmarModel> units;

    std::string joined(std::string_view ModelInfo::*field, const char* separator) const {
        std::string text;
        for (const auto model : units) {
            if (!text.empty()) text += separator;
            text += zelmar::catalogue::modelInfo(model).*field;
        }
        return text;
    }
    std::string emulate() const { return joined(&ModelInfo::updaterName, "+"); }  // the emulator's scenario
    std::string folder() const { return joined(&ModelInfo::updaterName, "-"); }   // the folder of its templates
    std::string shortName() const { return joined(&ModelInfo::displayName, " + "); }
};

const System kSystems[] = {
    {{ZelmarModel::FacetA}},
    {{ZelmarModel::FacetB}},
    {{ZelmarModel::FacetC}},
    {{ZelmarModel::FacetA, ZelmarModel::FacetB}},
    {{ZelmarModel::FacetB, ZelmarModel::FacetA}},
    {{ZelmarModel::Chorale2}},
    {{ZelmarModel::Chorale2, ZelmarModel::Chorale2}},
};

// One layout of the windows, saved as a template of every system.
struct Layout {
    const char* name;
    const char* description;  // lines split at "-"
    bool outputPage;          // the output page instead of the mixer page
    bool essentials;          // the Essentials window beside the primary window
    bool sidebars;            // the system and device sidebars shown
};

const Layout kLayouts[] = {
    {"Tracking", "Mixer page with every mix shown-Sidebars open to set up inputs and clocks", false, false, true},
    {"Monitoring", "Output page for monitoring-Essentials window beside the primary window", true, true, false},
};

void fail(const std::string& what) {
    std::fprintf(stderr, "snapshot-templates: %s\n", what.c_str());
    std::exit(1);
}

// The present state of a system's device and its template key, read from the emulator, and the
// size of the Essentials window's first vertical frame for its units.
struct SystemState {
    PlistDictionary state;
    std::string key;
    int mixers = 0;
    Size essentialsVertical;
};

// The first frame Zelmar Control gives the vertical Essentials window of these units: its smallest
// size with one input block more.
Size verticalEssentialsSize(const zelmar::DeviceList& devices) {
    // The controller the Essentials view asks for its orientation.
    class Vertical : public zelmar::ControllerAccessPoints {
    public:
        Vertical() { horizontalEssentials = false; }
        void writeHoverHelpTexts(const std::string&, const std::string&) override {}
        void closeOpenPopup() override {}
    };
    zelmar::viewController = std::make_shared<Vertical>();
    Size size;
    {
        auto view = zelmar::EssentialsView::make(devices);
        size = zelmar::EssentialsWindow::firstFrameSize(zelmar::EssentialsWindow::sizeLimits(*view, false).min, false);
    }
    zelmar::viewController.reset();
    return size;
}

class Keeper : public zelmar::devicesChangedListener {
public:
    void devicesAdded(const zelmar::DeviceList&, const zelmar::DeviceList& current) override { devices = current; }
    void devicesRemoved(const zelmar::DeviceList&, const zelmar::DeviceList& current) override { devices = current; }
    std::optional<std::vector<std::string>> interestModelUIDs() const override { return zelmar::zelmarUnitModelUIDs(); }
    zelmar::DeviceList devices;
};

SystemState readSystem(const System& system) {
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop loop(clock);
    auto scenario = zelmar::emulator::Scenario::parse(system.emulate());
    if (!scenario) fail(std::string("unknown scenario ") + system.emulate());
    auto emulator = zelmar::emulator::Emulator::create(*scenario, loop.loop());
    auto keeper = std::make_shared<Keeper>();
    auto manager = zelmar::CoreAudioDevicesManager::make({keeper}, false);
    loop.loop().runUntilIdle();
    if (keeper->devices.empty()) fail(std::string("no device for ") + system.emulate());
    auto first = keeper->devices.front();
    auto unit = std::dynamic_pointer_cast<zelmar::AudioSubDevice>(first);
    auto device = unit ? unit->parentDevice() : first;
    SystemState s;
    auto state = device->snapShot()->value();
    if (!state) fail(std::string("no state for ") + system.emulate());
    s.state = *state;
    s.key = first->snapShotTemplateKey();
    s.mixers = first->numberOfMixers();
    s.essentialsVertical = verticalEssentialsSize(keeper->devices);
    keeper->devices.clear();
    manager.reset();
    loop.loop().runUntilIdle();
    platform::AudioHardware::shared().removeAllListeners();
    platform::AudioHardware::shared().setBackend(nullptr);
    return s;
}

PlistDictionary guiSettings(const Layout& layout, const SystemState& system) {
    const Rect screen{0, 0, 1440, 875};
    PlistArray shown;
    for (int i = 0; i < system.mixers; ++i) shown.emplace_back(!layout.outputPage || i == 0);
    // The Essentials window at the right edge, its top 55 points below the screen's.
    const Size essentials = system.essentialsVertical;
    const Rect essentialsFrame{1420 - essentials.width, std::max(0.0, screen.height() - 55 - essentials.height),
                               essentials.width, essentials.height};
    return PlistDictionary{
        {"mixersVisible", shown},
        {"mixerScrollPointX", 0.0},
        {"mixerScrollPointY", 0.0},
        {"IOScrollPointX", 0.0},
        {"IOScrollPointY", 0.0},
        {"essentialsVisible", layout.essentials},
        {"essentialsHorizontal", false},
        {"essentialsFrame", stringWithSavedFrame(essentialsFrame, screen)},
        {"essentialsKey", false},
        {"essentialsScrollPointX", 0.0},
        {"essentialsScrollPointY", 0.0},
        {"essentialsOnTop", false},
        {"helpVisible", false},
        {"helpFrame", stringWithSavedFrame({900, 500, 300, 200}, screen)},
        {"helpKey", false},
        {"remoteVisible", false},
        {"remoteFrame", stringWithSavedFrame({900, 300, 310, 218}, screen)},
        {"remoteKey", false},
        {"primaryVisible", true},
        {"primaryFrame", stringWithSavedFrame({20, 100, layout.essentials ? 1180.0 : 1400.0, 740}, screen)},
        {"primaryKey", true},
        {"systemSidebarVisible", !layout.sidebars},
        {"deviceSidebarVisible", !layout.sidebars},
        {"mixerViewActive", !layout.outputPage},
    };
}

Color rgb(double r, double g, double b, double a = 1) { return Color::rgb255(r, g, b, a); }

void fillRounded(GraphicsContext& g, Rect r, double radius, const Color& c) {
    g.setFillColor(c);
    g.fillPath(BezierPath::roundedRect(r, radius, radius));
}

void text(GraphicsContext& g, const std::string& s, Rect r, const Color& c, double size, TextAlignment alignment) {
    TextAttributes a;
    a.font = fonts::helveticaNeue(size);
    if (!a.font) a.font = Font::systemFont(size);
    a.color = c;
    a.alignment = alignment;
    g.drawText(s, r, a);
}

// Draws into a bitmap of `size` points and writes it as PNG, or as TIFF through Qt.
void draw(const fs::path& file, Size size, double scale, const std::function<void(GraphicsContext&)>& body) {
    Bitmap bitmap(size, scale);
    {
        PainterContext g(bitmap);
        body(g);
    }
    if (file.extension() == ".png") {
        if (!bitmap.writePNG(file.string())) fail("cannot write " + file.string());
        return;
    }
    const fs::path png = file.string() + ".png";
    if (!bitmap.writePNG(png.string())) fail("cannot write " + png.string());
    QImage image(QString::fromStdString(png.string()));
    fs::remove(png);
    if (image.isNull() || !image.save(QString::fromStdString(file.string()), "TIFF"))
        fail("cannot write " + file.string() + " (is the Qt image-formats plug-in installed?)");
}

// A miniature of the layout: the primary window with its strips, and the Essentials window.
void thumbnail(GraphicsContext& g, const Layout& layout, int units, const std::string& caption) {
    const double w = 132, h = 80;
    g.setFillColor(rgb(24, 24, 26));
    g.fillRect({0, 0, w, h});
    const double primaryWidth = layout.essentials ? 100 : 124;
    fillRounded(g, {4, 4, primaryWidth, h - 8}, 3, rgb(62, 62, 66));
    fillRounded(g, {4, h - 14, primaryWidth, 10}, 3, palette::windowBackground());  // toolbar
    double x = 8;
    if (layout.sidebars) {
        fillRounded(g, {x, 8, 14, h - 26}, 1.5, rgb(45, 45, 49));
        x += 18;
    }
    const double right = 4 + primaryWidth - 4;
    const int strips = layout.outputPage ? 4 * units : 6 * units;
    const double stripWidth = std::max(3.0, (right - x - 12) / strips - 1.5);
    for (int i = 0; i < strips && x + stripWidth < right - 10; ++i) {
        const Color strip = layout.outputPage ? rgb(80, 80, 86) : rgb(72, 72, 78);
        fillRounded(g, {x, 8, stripWidth, h - 26}, 1, strip);
        const double level = 12 + 30 * (0.5 + 0.5 * ((i * 37) % 11) / 10.0);
        g.setFillColor(layout.outputPage ? rgb(255, 111, 0) : rgb(0, 206, 195));
        g.fillRect({x + stripWidth / 2 - 0.75, 12, 1.5, level});
        x += stripWidth + 1.5;
    }
    fillRounded(g, {right - 10, 8, 10, h - 26}, 1, palette::windowBackground());  // monitor sidebar
    if (layout.essentials) {
        fillRounded(g, {108, 4, 20, h - 8}, 3, rgb(48, 48, 52));
        for (int i = 0; i < 5; ++i) fillRounded(g, {111, 8 + 12.0 * i, 14, 9}, 1.5, rgb(80, 80, 86));
    }
    text(g, caption, {6, h - 13, primaryWidth - 4, 9}, rgb(230, 230, 230), 7, TextAlignment::Left);
}

// A model's front panel seen from ahead, in 100 × 12 points.
void modelIcon(GraphicsContext& g, int knobs, bool large) {
    const double width = large ? 96 : 70;
    const double x0 = (100 - width) / 2;
    fillRounded(g, {x0, 1, width, 10}, 2, rgb(150, 151, 156));
    fillRounded(g, {x0 + 1, 2, width - 2, 8}, 1.5, rgb(48, 48, 52));
    for (int i = 0; i < knobs; ++i) {
        g.setFillColor(rgb(200, 200, 204));
        g.fillPath(BezierPath::oval({x0 + 5 + i * 7.0, 4, 4, 4}));
    }
    g.setFillColor(rgb(255, 111, 0));
    g.fillRect({x0 + width - 16, 5, 10, 2});
}

void appIcon(GraphicsContext& g) {
    fillRounded(g, {6, 6, 88, 88}, 20, palette::windowBackground());
    fillRounded(g, {10, 10, 80, 80}, 17, rgb(62, 62, 66));
    for (int i = 0; i < 5; ++i) {
        const double x = 22 + i * 12;
        fillRounded(g, {x, 24, 6, 52}, 3, palette::windowBackground());
        const double level = 10 + ((i * 29) % 7) * 6;
        fillRounded(g, {x + 1, 26, 4, level}, 2, i == 4 ? rgb(255, 111, 0) : rgb(0, 206, 195));
    }
}

std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(argc == 2 ? stdout : stderr, "usage: snapshot-templates OUTPUT_FOLDER\n");
        return argc == 2 ? 0 : 2;
    }
    const fs::path out = argv[1];
    const fs::path templates = out / "SnapshotTemplates";
    fs::create_directories(out / "images");
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SNAPSHOTTEMPLATES>\n";
    for (const auto& system : kSystems) {
        const SystemState s = readSystem(system);
        fs::create_directories(templates / system.folder());
        doc += "  <SNAPSHOTELEMENT FacetKey=\"" + xmlEscape(s.key) + "\">\n";
        const int units = static_cast<int>(system.units.size());
        for (const auto& layout : kLayouts) {
            const std::string file = std::string(system.folder()) + "/" + layout.name + ".zmr";
            PlistDictionary snapshot{{"ModelSnapshotData", s.state}, {"GUISettingsData", guiSettings(layout, s)}};
            std::string why;
            if (!zelmar::writeSnapshotFile(templates / file, snapshot, &why)) fail(why);
            const std::string picture = std::string(system.folder()) + "-" + layout.name;
            draw(templates / (picture + ".tif"), {132, 80}, 1,
                 [&](GraphicsContext& g) { thumbnail(g, layout, units, system.shortName()); });
            doc += "    <SNAPSHOTINFO title=\"" + std::string(layout.name) + "\" description=\"" + xmlEscape(layout.description) +
                   "\" imageName=\"" + picture + "\" snapshotFilePath=\"" + file + "\"/>\n";
        }
        doc += "  </SNAPSHOTELEMENT>\n";
    }
    doc += "</SNAPSHOTTEMPLATES>\n";
    std::ofstream(templates / "SnapshotThumbnailsDoc.xml") << doc;

    // One picture per model, in the enum's order.
    static constexpr struct {
        ZelmarModel model;
        int knobs;
        bool large;
    } icons[] = {{ZelmarModel::FacetA, 2, false}, {ZelmarModel::FacetB, 3, false}, {ZelmarModel::FacetC, 4, false},
                 {ZelmarModel::CantataX, 6, false}, {ZelmarModel::Chorale2, 8, true}};
    static_assert(zelmar::catalogue::oneRowPerModel(icons), "one picture per model, in the enum's order");
    for (const auto& icon : icons)
        draw(out / "images" / (std::string(zelmar::modelIcon(icon.model)) + "@2x.png"), {100, 12}, 2,
             [&](GraphicsContext& g) { modelIcon(g, icon.knobs, icon.large); });
    draw(out / "images" / "facet-control-app-icon-about@2x.png", {100, 100}, 2, appIcon);
    std::printf("templates and pictures written to %s\n", out.c_str());
    return 0;
}
