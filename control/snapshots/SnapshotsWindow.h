#pragma once

#include <memory>

#include "control/snapshots/SnapshotsScrollView.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/ImageViews.h"
#include "platform/appkit/Window.h"

namespace zelmar {

// The content of the Snapshots window (720 × 520, flipped): a header column with the
// application's icon and the models that make up the connected system, the title texts, the
// thumbnail grid, the description of the hovered or selected template, and Load and Cancel.
class SnapshotsMainView : public appkit::View {
public:
    static std::shared_ptr<SnapshotsMainView> make();
    explicit SnapshotsMainView(appkit::Rect frame = {});

    std::shared_ptr<CustomImageView> zelmarLogoImage;
    std::shared_ptr<CustomNSTextView> facetLabelTitleA;
    std::shared_ptr<CustomImageView> iconImageA;
    std::shared_ptr<CustomNSTextView> facetLabelTitleB;
    std::shared_ptr<CustomImageView> iconImageB;
    std::shared_ptr<CustomNSTextView> snapshotsWindowTitle;
    std::shared_ptr<CustomNSTextView> snapshotsWindowSubtitle;
    std::shared_ptr<appkit::View> labelColumnBackground;
    std::shared_ptr<appkit::View> labelContentBackground;
    std::shared_ptr<CustomNSTextView> templateDescription;
    std::shared_ptr<SnapshotsScrollView> snapshotsScrollView;
    std::shared_ptr<CustomButton> LoadButton;
    std::shared_ptr<CustomButton> cancelButton;

    bool isFlipped() const override { return true; }
    // Shows the model names and pictures of the connected system's units.
    void layoutIcons();
    void hardwareSync();
    // Binds the chooser to the devices that arrived: the manager's dirty flag listener, the
    // header, the grid with its first template selected and described.
    void populate();
    // Load: every selected template is loaded, then the window closes. Cancel: the window closes
    // (the main window shows when none is on screen).
    void loadClicked();
    void cancelClicked();

private:
    void wire();
};

// The floating template chooser, titled "Snapshot Templates". Closing only orders it out; key
// presses that reach it are ignored.
class SnapshotsWindow : public appkit::Panel, public appkit::WindowDelegate {
public:
    // The window as the application makes it: 720 × 520, titled, closable, miniaturizable.
    static std::shared_ptr<SnapshotsWindow> makeSnapshotsWindow();
    SnapshotsWindow(appkit::Rect contentRect, unsigned styleMask, bool defer);

    std::shared_ptr<SnapshotsMainView> snapshotsMainView;

    void keyDown(appkit::Event&) override {}
    void windowWillClose(appkit::Window&) override;
    void windowDidResize(appkit::Window&) override {}
    void didMake() override;
};

}  // namespace zelmar
