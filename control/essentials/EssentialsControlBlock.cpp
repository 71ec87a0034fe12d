/*
 * Turns three buttons into writes on device settings and shows the talkback state back on its
 * button. make constructs the block and then runs build, because build calls shared_from_this,
 * which needs an owning shared_ptr. build gives each button a weak click handler and registers
 * hardwareSync on the talkback setting. From then on a click reaches its click method, which
 * writes the device, and a talkback change comes back through hardwareSync.
 */
#include "control/essentials/EssentialsControlBlock.h"

#include "control/access/AudioDevices.h"
#include "control/access/DeviceLookups.h"
#include "control/access/MainWindowCommands.h"
#include "control/binding/ButtonBinding.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioSubDevice.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

namespace {

const appkit::Color kButtonColour = appkit::Color::rgb255(62, 62, 66);

}  // namespace

std::shared_ptr<EssentialsControlBlock> EssentialsControlBlock::make(const std::shared_ptr<AudioDevice>& device) {
    auto block = std::make_shared<EssentialsControlBlock>();
    block->build(device);
    return block;
}

EssentialsControlBlock::EssentialsControlBlock() {
    // Three rows, each 30 high and 3 apart: 24 to 54, 57 to 87 and 90 to 120. The widths of 94
    // last only until layout fits them to the block.
    clearMetersButton = std::make_shared<CustomImageButton>(appkit::Rect{10, 24, 94, 30}, kButtonColour, "icon-clear-on",
                                                            "icon-clear-off-hover");
    talkbackButton = std::make_shared<CustomImageMouseDownButton>(appkit::Rect{10, 57, 94, 30}, kButtonColour,
                                                                  "icon-talkback-on", "icon-talkback-off-hover");
    talkbackButton->useOnImage = false;
    muteOuputButton = std::make_shared<CustomImageButton>(appkit::Rect{10, 90, 94, 30}, kButtonColour,
                                                          "icon-muteall-off-hover", "icon-muteall-off-hover");
    setFrameSize({ui::eBlockWidth, ui::eBlockHeight});
}

void EssentialsControlBlock::build(const std::shared_ptr<AudioDevice>& device) {
    auto self = std::static_pointer_cast<EssentialsControlBlock>(shared_from_this());
    std::weak_ptr<EssentialsControlBlock> weak = self;

    clearMetersButton->radius = 2;
    clearMetersButton->setToolTip("Clear Meters");
    // The block owns the button and the button holds this handler, so a strong capture would form
    // a cycle that keeps both alive.
    clearMetersButton->onClick = [weak](CustomButton&) {
        if (auto block = weak.lock()) block->clickClearMeters();
    };
    clearMetersButton->canToggle = false;
    clearMetersButton->setCustomFont(appkit::fonts::helveticaNeueBold(10));
    clearMetersButton->canHover = true;
    clearMetersButton->buttonColorHover = appkit::Color::rgb255(82, 82, 85);
    clearMetersButton->textColorToggled = appkit::Color::rgb255(34, 31, 31);
    clearMetersButton->textOffsetY = 7;
    addSubview(clearMetersButton);
    clearMetersButton->setHoverHelpKey("ClearMetersButton");

    talkbackButton->setCustomButtonOnColor(appkit::Color::calibrated255(242, 112, 33));
    talkbackButton->setToolTip("Talkback");
    talkbackButton->radius = 2;
    talkbackButton->onClick = [weak](CustomButton&) {
        if (auto block = weak.lock()) block->clickTalkback();
    };
    talkbackButton->canToggle = true;
    addSubview(talkbackButton);
    talkbackButton->setHoverHelpKey("TalkbackButton");

    muteOuputButton->setCustomButtonOnColor(appkit::Color::calibrated255(0, 206, 195));
    muteOuputButton->setToolTip("Mute All");
    muteOuputButton->radius = 2;
    muteOuputButton->onClick = [weak](CustomButton&) {
        if (auto block = weak.lock()) block->clickMuteAll();
    };
    muteOuputButton->canToggle = true;
    addSubview(muteOuputButton);
    muteOuputButton->setHoverHelpKey("MuteAllButton");

    if (auto* commands = mainWindowCommands()) commands->updateMuteAllButton();

    // Registered on the given device's system, while the block shows the first device's state: in a
    // system of several units the two are the same device.
    if (auto system = systemDeviceOf(device)) {
        subscriptions_.add(system->talkBackOn()->theUInt32Property(), "FacetControl", [weak] {
            if (auto block = weak.lock()) block->hardwareSync();
        });
    }
    if (!audioDevices.empty()) hardwareSync();
}

void EssentialsControlBlock::hardwareSync() {
    auto system = firstSystemDevice();
    if (!system) return;
    // An unread value leaves the button as it stands.
    if (const auto on = system->talkBackOn()->value()) talkbackButton->setState(*on, Notify::No);
}

// Works in one direction: true goes to each device and the button is lit whatever state the click
// left, so clicking a lit button mutes again rather than releasing the mutes.
void EssentialsControlBlock::clickMuteAll() {
    for (const auto& device : audioDevices)
        if (device) device->setMasterMute(true);
    muteOuputButton->setState(true, Notify::No);
}

void EssentialsControlBlock::clickClearMeters() {
    auto first = devices::firstDevice();
    auto system = systemDeviceOf(first);
    // systemDeviceOf gives nothing for no device, so passing this check also proves that first can
    // be dereferenced below.
    if (!system) return;
    auto clear = system->clearPeakOverMeters();
    const auto held = clear->value();
    if (!held) return;
    // The click writes the opposite of the held value: false becomes true, true becomes false.
    // When nothing is held there is nothing to invert, and the on-screen meters are left alone
    // too.
    clear->setValue(!*held);
    first->clearMetersUI();
}

// Handles the press and the release, with canToggle carrying the mode from one to the other. A
// plain press clears canToggle and the latch and writes true; its release then writes false, so
// talkback lasts as long as the hold. A Command press on an unlatched button latches it and writes
// true, and its release finds canToggle set and writes the kept state. The next Command press
// unlatches and writes false.
void EssentialsControlBlock::clickTalkback() {
    bool wanted;
    if (talkbackButton->isPressed()) {
        if (commandClick(*talkbackButton)) {
            // The last plain press left the button in hold mode; clearing the latch first makes
            // the flip below turn it on.
            if (!talkbackButton->canToggle) {
                talkbackButton->canToggle = true;
                talkbackButton->setLatched(false);
            }
            talkbackButton->setLatched(!talkbackButton->state());
            wanted = talkbackButton->state();
        } else {
            talkbackButton->canToggle = false;
            talkbackButton->setLatched(false);
            wanted = true;
        }
    } else {
        wanted = talkbackButton->canToggle ? talkbackButton->state() : false;
    }
    if (auto system = firstSystemDevice()) system->talkBackOn()->setValue(wanted);
}

void EssentialsControlBlock::layout() {
    // The 20 leaves 10 points on both sides, so a block 100 wide gets buttons 80 wide. The casts
    // give the braced list one element type, as the buttons are of two classes.
    for (const auto& button : {std::static_pointer_cast<CustomButton>(talkbackButton),
                               std::static_pointer_cast<CustomButton>(clearMetersButton),
                               std::static_pointer_cast<CustomButton>(muteOuputButton)})
        button->setFrameSize({frame().width() - 20, button->frame().height()});
}

void EssentialsControlBlock::drawRect(const appkit::Rect& dirty) { drawEssentialsBlockBackground(dirty, frame().width()); }

}  // namespace zelmar
