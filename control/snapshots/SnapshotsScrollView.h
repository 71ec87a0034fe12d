#pragma once

#include <memory>
#include <string>
#include <vector>

#include "catalogue/ModelTable.h"
#include "control/snapshots/SnapshotManager.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/CustomNSView.h"
#include "platform/appkit/ScrollView.h"

namespace zelmar {

class CustomImageButton;
class SnapshotsMainView;

// The grid of the Snapshots window: one picture button per template made for exactly the
// connected system, three to a row, each with its title below. A click selects one template, a
// double click closes the window and loads it, and the pointer over a picture shows its
// description in the main view. Flipped.
class SnapshotsContentView : public CustomNSView {
public:
    static std::shared_ptr<SnapshotsContentView> make();
    explicit SnapshotsContentView(appkit::Rect frame = {});

    std::vector<SnapshotThumbnailInfo> curThumbnailInfo;
    std::vector<std::shared_ptr<CustomImageButton>> snapShotButtons;
    std::vector<std::shared_ptr<CustomNSTextView>> snapShotTitles;
    std::vector<std::string> snapShotPaths;
    std::string curModelFacetKey{catalogue::modelInfo(catalogue::ZelmarModel::FacetB).updaterName};
    // The main view whose description the grid writes.
    std::weak_ptr<SnapshotsMainView> mainView;

    static constexpr double kWidth = 540;
    static constexpr double kMinimumHeight = 500;
    // The frame of the picture of shown entry i, and of its title.
    static appkit::Rect buttonFrame(size_t i);
    static appkit::Rect titleFrame(size_t i);

    bool isFlipped() const override { return true; }
    // Rebuilds the grid for the first device's template key; nothing while there is no device.
    void loadSnapshotThumbnails();
    // Shows the description of shown entry i, one line per part between hyphens.
    void setDescriptionText(size_t i);
    // The text setDescriptionText shows.
    static std::string descriptionText(const std::string& description);
    void mouseMoved(appkit::Event& event) override;
    // Picture `i` of the grid was clicked: it alone is selected; a double click loads it and
    // closes the window.
    void pictureClicked(size_t i);
};

// The scroll view of the grid, with the application's scroller. Scrolling it closes an open
// pop-up menu of the main window first.
class SnapshotsScrollView : public appkit::ScrollView {
public:
    explicit SnapshotsScrollView(appkit::Rect frame = {});

    std::shared_ptr<SnapshotsContentView> snapshotsContentView;

    bool isFlipped() const override { return true; }
    void scrollWheel(appkit::Event& event) override;
};

}  // namespace zelmar
