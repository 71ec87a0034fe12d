/*
 * Builds the grid of template pictures for the connected system and turns pointer movement and
 * clicks into descriptions and loads. A rebuild filters the manager's template list by the first
 * device's key, replaces the old buttons and titles, and sizes the document to the rows. Entries,
 * buttons, titles and paths are parallel lists, so one index names the same template in each of
 * them, including inside the click handlers. Descriptions go to the main view through a weak
 * reference that the main view sets after construction.
 */
#include "control/snapshots/SnapshotsScrollView.h"

#include <cmath>
#include <system_error>

#include "control/access/AudioDevices.h"
#include "control/access/PopupMenuAccess.h"
#include "control/snapshots/SnapshotsWindow.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/ImageViews.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/Palette.h"
#include "platform/appkit/Window.h"

namespace zelmar {

namespace fs = std::filesystem;
using appkit::Color;
using appkit::Rect;

namespace {

// The template's picture, read when first drawn; a missing file gives an empty picture (the
// button then shows its colours only), so every shown entry keeps its button.
appkit::Image pictureOf(const SnapshotManager& manager, const std::string& imageName) {
    const fs::path file = manager.templatesFolder() / (imageName + ".tif");
    std::error_code ec;
    if (manager.templatesFolder().empty() || !fs::is_regular_file(file, ec)) return {};
    return appkit::Image::byReferencingFile(file.string());
}

}  // namespace

// ---- Content view ------------------------------------------------------------------------------

std::shared_ptr<SnapshotsContentView> SnapshotsContentView::make() {
    // The grid is filled here and not in the constructor, because the click handlers need a weak
    // reference to a view that a shared pointer already owns.
    auto view = std::make_shared<SnapshotsContentView>();
    view->loadSnapshotThumbnails();
    return view;
}

// The frame passed in is ignored; the grid starts at its fixed width and minimum height.
SnapshotsContentView::SnapshotsContentView(Rect) : CustomNSView(Rect{0, 0, kWidth, kMinimumHeight}) {
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::palette::windowBackground());
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
    addOwnTrackingArea(appkit::TrackingOptions::MouseMoved | appkit::TrackingOptions::ActiveInActiveApp |
                       appkit::TrackingOptions::InVisibleRect);
}

Rect SnapshotsContentView::buttonFrame(size_t i) {
    // Columns start at x 10, 190 and 370, so the last picture ends at 510 of the 540 width. Entry
    // 4 is in column 1 of row 1, at x 190, y 138.
    return {10.0 + 180.0 * static_cast<double>(i % 3), 10.0 + 128.0 * static_cast<double>(i / 3), 140, 88};
}

Rect SnapshotsContentView::titleFrame(size_t i) {
    const Rect b = buttonFrame(i);
    // The title starts 10 below the 88-high picture and ends at 110 of the 128 row pitch, which
    // leaves 18 before the next row.
    return {b.x(), b.y() + 98, 140, 12};
}

void SnapshotsContentView::loadSnapshotThumbnails() {
    // Returning before anything is cleared keeps the previous grid on screen while no device is
    // present.
    if (audioDevices.empty() || !audioDevices.front()) return;
    auto manager = snapshotManager();
    curModelFacetKey = audioDevices.front()->snapShotTemplateKey();
    curThumbnailInfo.clear();
    for (const auto& entry : manager->thumbnailInfo)
        if (entry.facetKey == curModelFacetKey) curThumbnailInfo.push_back(entry);

    // The views of the previous grid go: only the new ones are hovered, selected and loaded.
    for (auto& b : snapShotButtons) b->removeFromSuperview();
    for (auto& t : snapShotTitles) t->removeFromSuperview();
    snapShotButtons.clear();
    snapShotTitles.clear();
    snapShotPaths.clear();

    // The view owns its buttons and they own their handlers, so a strong reference in a handler
    // would form a cycle and keep the view alive.
    const std::weak_ptr<SnapshotsContentView> weak = sharedAs<SnapshotsContentView>();
    for (size_t i = 0; i < curThumbnailInfo.size(); ++i) {
        const auto& entry = curThumbnailInfo[i];
        const appkit::Image picture = pictureOf(*manager, entry.imageName);
        auto button = std::make_shared<CustomImageButton>(buttonFrame(i), Color::rgb255(62, 62, 66), picture, picture);
        button->textColor = Color::white();
        button->buttonColorOff = Color::rgb255(62, 62, 66);
        button->buttonColorOn = Color::rgb255(123, 123, 137);
        button->canToggle = true;
        button->buttonColorHover = Color::rgb255(76, 76, 79);
        button->setHovered(false);
        button->useCustomStroke = true;
        button->buttonCustomStrokeHover = Color::rgb255(166, 167, 170);
        button->buttonCustomStrokeSelect = Color::rgb255(255, 111, 0);
        // The captured index stays right because a rebuild replaces all buttons together with the
        // lists they index; entries must not be removed or reordered singly.
        button->onClick = [weak, i](CustomButton&) {
            if (auto view = weak.lock()) view->pictureClicked(i);
        };
        snapShotButtons.push_back(button);
        addSubview(button);

        auto title = std::make_shared<CustomNSTextView>(titleFrame(i));
        title->setDrawsBackground(false);
        title->setBackgroundColor(Color::clear());
        title->setEditable(false);
        title->setSelectable(false);
        title->setTextColor(Color::white());
        title->setFont(appkit::fonts::helveticaNeue(11));
        title->setAlignment(appkit::TextAlignment::Center);
        title->setString(entry.title);
        snapShotTitles.push_back(title);
        addSubview(title);

        snapShotPaths.push_back(entry.snapshotPath);
    }
    // The document grows with the rows, so that every template can be scrolled into view.
    const double rows = std::ceil(static_cast<double>(curThumbnailInfo.size()) / 3.0);
    // Up to three rows fit the minimum: 9 entries need 10 + 384 = 394, so the height stays 500. 10
    // entries make 4 rows and need 522.
    setFrameSize({kWidth, std::max(kMinimumHeight, 10.0 + 128.0 * rows)});
    setNeedsDisplay(true);
}

// Every part ends with a newline, the last one too: "Warm-Wide" gives "Warm\nWide\n" and an empty
// description gives a single newline. Spaces around a hyphen are kept.
std::string SnapshotsContentView::descriptionText(const std::string& description) {
    std::string text;
    size_t start = 0;
    while (true) {
        const size_t dash = description.find('-', start);
        text += description.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        text += "\n";
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    return text;
}

void SnapshotsContentView::setDescriptionText(size_t i) {
    if (i >= curThumbnailInfo.size()) return;
    // Does nothing until the main view has been wired to the grid, or once it is gone.
    if (auto main = mainView.lock()) main->templateDescription->setString(descriptionText(curThumbnailInfo[i].description));
}

void SnapshotsContentView::mouseMoved(appkit::Event& event) {
    bool hit = false;
    for (size_t i = 0; i < snapShotButtons.size(); ++i) {
        const auto& b = snapShotButtons[i];
        const appkit::Point origin = b->convertPointToView({0, 0}, nullptr);
        // The button's rectangle in window coordinates (its origin is its lower-left corner).
        const Rect r{origin.x, origin.y, b->frame().width(), b->frame().height()};
        const appkit::Point p = event.locationInWindow;
        if (p.x >= r.x() && p.x <= r.x() + r.width() && p.y >= r.y() && p.y <= r.y() + r.height()) {
            setDescriptionText(i);
            hit = true;
        }
    }
    // With the pointer over no picture, the description falls back to that of the selected
    // template, so the text matches what Load would open.
    if (hit) return;
    for (size_t i = 0; i < snapShotButtons.size(); ++i)
        if (snapShotButtons[i]->state()) setDescriptionText(i);
}

void SnapshotsContentView::pictureClicked(size_t clicked) {
    // One picture selected at a time; clicking the selected one keeps it selected.
    bool doubleClicked = false;
    for (size_t k = 0; k < snapShotButtons.size(); ++k) {
        // The state is set outright for every button, because a toggling button could otherwise be
        // switched off by a second click.
        snapShotButtons[k]->setState(k == clicked, Notify::No);
        doubleClicked = doubleClicked || (k == clicked && snapShotButtons[k]->triggeredDoubleClick());
    }
    if (!doubleClicked) return;
    // Unlike the Load button, a double click closes the window before loading, so the closing
    // handler decides about the primary window before the template has been recalled.
    if (auto* w = window()) w->close();
    // The files are taken first: loading may run alerts during which devices arrive and the grid
    // is rebuilt.
    auto manager = snapshotManager();
    std::vector<fs::path> chosen;
    for (size_t k = 0; k < snapShotButtons.size(); ++k)
        if (snapShotButtons[k]->state()) chosen.push_back(manager->templateURL(snapShotPaths[k]));
    for (const auto& url : chosen) manager->loadSnapshotFromFile(url, true);
}

// ---- Scroll view -------------------------------------------------------------------------------

SnapshotsScrollView::SnapshotsScrollView(Rect) : ScrollView(Rect{160, 60, 540, 284}) {
    snapshotsContentView = SnapshotsContentView::make();
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::palette::windowBackground());
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
    setBackgroundColor(Color::clear());
    setDrawsBackground(false);
    setHasVerticalScroller(true);
    setHasHorizontalScroller(false);
    setDocumentView(snapshotsContentView);
    setScrollerKnobStyle(appkit::ScrollerKnobStyle::Light);
    setVerticalScroller(std::make_shared<CustomScroller>());
}

void SnapshotsScrollView::scrollWheel(appkit::Event& event) {
    if (auto* popups = popupMenuAccess()) popups->closeOpenPopup();
    ScrollView::scrollWheel(event);
}

}  // namespace zelmar
