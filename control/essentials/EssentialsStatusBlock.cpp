/*
 * Shows a unit's name and model picture, and passes clicks on the orientation button to the
 * Essentials window. build fills in a default name and picture, then subscribes to the device: a
 * change of status text runs hardwareSync, which refreshes name and picture, and a change of the
 * offline state runs layout, which applies the offline flag. Drawing uses the last picture stored,
 * scaled and placed by pictureRect.
 */
#include "control/essentials/EssentialsStatusBlock.h"

#include "catalogue/ModelTable.h"
#include "catalogue/ZelmarModel.h"
#include "control/access/MainWindowCommands.h"
#include "control/access/ModelPictures.h"
#include "control/essentials/EssentialsWindow.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar {

std::shared_ptr<EssentialsStatusBlock> EssentialsStatusBlock::make(const std::shared_ptr<AudioDevice>& device) {
    auto block = std::make_shared<EssentialsStatusBlock>(device);
    block->build();
    return block;
}

EssentialsStatusBlock::EssentialsStatusBlock(const std::shared_ptr<AudioDevice>& dev) : device(dev) {
    // The y axis runs up, so heights are taken off the block's top: with a block 128 high the
    // button spans y 22 to 60, its top edge 68 below the block's.
    alignmentButton = std::make_shared<CustomImageButton>(appkit::Rect{31, ui::eBlockHeight - 68 - 38, 38, 38},
                                                          appkit::Color::rgb255(62, 62, 66), "essentials-horizontal",
                                                          "essentials-vertical");
    setFrameSize({ui::eBlockWidth, ui::eBlockHeight});
}

void EssentialsStatusBlock::build() {
    auto self = std::static_pointer_cast<EssentialsStatusBlock>(shared_from_this());
    std::weak_ptr<EssentialsStatusBlock> weak = self;

    deviceLabel = std::make_shared<CustomNSTextView>(appkit::Rect{0, ui::eBlockHeight - 23 - 16, frame().width(), 16});
    deviceLabel->setBackgroundColor(appkit::Color::clear());
    deviceLabel->setTextColor(appkit::Color::white());
    // This name and the picture set below stay on show when there is no device or, for the
    // picture, while the model does not read.
    deviceLabel->setString(std::string(catalogue::modelInfo(ZelmarModel::FacetB).updaterName));
    deviceLabel->setAlignment(appkit::TextAlignment::Center);
    deviceLabel->setFont(appkit::fonts::helveticaNeue(12));
    deviceLabel->setSelectable(false);
    addSubview(deviceLabel);

    alignmentButton->setToolTip("Change Window Orientation");
    alignmentButton->setState(true, Notify::No);
    alignmentButton->onClick = [weak](CustomButton&) {
        if (auto block = weak.lock()) block->orientationClicked();
    };
    alignmentButton->canToggle = true;
    alignmentButton->buttonColorOn = appkit::Color::clear();
    alignmentButton->buttonColorOff = appkit::Color::clear();
    alignmentButton->buttonColorHover = appkit::Color::clear();
    alignmentButton->setHoverHelpKey("OrientationButton");

    iconImage = toolkitImageOrEmpty(std::string(modelIcon(ZelmarModel::FacetA)));

    // hardwareSync reads the unit through this pointer, so it must be set before the call at the
    // end of build; without a device it stays empty and only a redraw follows.
    master = device;
    if (device)
        subscriptions_.add(device->systemStatusText(), "FacetControl", [weak] {
            if (auto block = weak.lock()) block->hardwareSync();
        });
    if (device && device->subDeviceIndex() == 0) addSubview(alignmentButton);
    if (device)
        subscriptions_.add(device->offline(), "FacetControl", [weak] {
            // The offline state is applied in layout, not in hardwareSync, so this change has to
            // go there.
            if (auto block = weak.lock()) block->layout();
        });
    hardwareSync();
}

void EssentialsStatusBlock::hardwareSync() {
    if (auto shown = master.lock()) {
        deviceLabel->setString(shown->friendlyName(false));
        if (const auto model = shown->zelmarModel()) iconImage = toolkitImageOrEmpty(std::string(modelIcon(*model)));
    }
    setNeedsDisplay(true);
}

appkit::Rect EssentialsStatusBlock::pictureRect() const {
    // A picture 130 wide fills the block's width. In a block of 100 by 128, a picture of 130 by 65
    // becomes 100 by 50 and lands at x 0, y 31, which puts its top edge at 81.
    const double s = ui::eBlockWidth / 130;
    const double w = iconImage.size().width * s;
    const double h = iconImage.size().height * s;
    return {ui::eBlockWidth / 2 - w / 2, ui::eBlockHeight - 47 - h, w, h};
}

void EssentialsStatusBlock::layout() {
    if (device)
        if (const auto off = device->offline()->value()) setOffline(*off);
    deviceLabel->setFrameSize({frame().width(), 16});
    CustomNSView::layout();
}

void EssentialsStatusBlock::orientationClicked() {
    // The window turns first, so the snapshot check that follows runs after the change.
    if (auto window = controllerEssentialsWindow()) window->setOrientation(alignmentButton->state());
    if (auto* commands = mainWindowCommands()) commands->checkDirtyGUISnapshot();
}

void EssentialsStatusBlock::drawRect(const appkit::Rect& dirty) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    g->setFillColor(appkit::Color::rgb255(26, 26, 28));
    g->fillRect(dirty);
    // In the horizontal orientation the block is as high as the blocks beside it: it takes their
    // black title strip along its top edge too.
    if (mainWindowCommands() && mainWindowCommands()->horizontalEssentials) {
        g->setFillColor(appkit::Color::black());
        // The block is not flipped, so its top strip begins at the height less the strip, not at
        // 0.
        g->fillRect({0, frame().height() - ui::eLabelHeight, frame().width(), ui::eLabelHeight});
    }
    if (!iconImage.isEmpty()) g->drawImage(iconImage, pictureRect());
}

}  // namespace zelmar
