/*
 * Builds and draws the level meter blocks of the mixer strips, the output strips and the monitor
 * sidebar, plus a small dot indicator. A strip block comes from its make(), which subscribes to
 * device properties and runs hardwareSync(); later changes run hardwareSync() again, which picks
 * icon and meter type and passes the type to applyType(). The monitor block instead fixes its set
 * of meters at construction, then sizes and places them in layout(). The blocks paint background,
 * marks and icons, while the Meter subviews draw the levels.
 */
#include "control/toolkit/MeterBlocks.h"

#include <cmath>

#include "device-model/AudioChannel.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioInputChannel.h"
#include "device-model/AudioOutputChannel.h"
#include "device-model/CoreAudioBoolProperty.h"
#include "device-model/CoreAudioTripletProperty.h"
#include "device-model/MonitorControl.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"

namespace zelmar {

namespace {
// Serves both as the monitor block's fill and as its meters' backdrop, so the gaps a meter paints
// itself match the block around it.
const appkit::Color kMonitorBlockBackground = appkit::Color::rgb255(26, 26, 28);

// Draws at the image's own size cut to whole points, so 20.5 wide becomes 20. An empty image or a
// missing graphics context draws nothing, which lets callers pass an empty image for "no icon".
void drawWhole(const appkit::Image& image, appkit::Point at) {
    auto* g = appkit::GraphicsContext::current();
    if (!g || image.isEmpty()) return;
    g->drawImage(image, {at.x, at.y, std::trunc(image.size().width), std::trunc(image.size().height)});
}
}  // namespace

MeterBlockView::MeterBlockView(appkit::Rect frame) : CustomNSView(frame), meterMarksImage(toolkitImageNamed("input-meter-marks")) {}

// Height and marks image come from the same format, so the scale fits the bars. A block with a
// single `meter` uses that one; the `meters` list is served only when `meter` is null.
void MeterBlockView::setMeterHeight(double h) {
    const MeterFormat& f = chooseFormat(h);
    if (meter) meter->setHeights(f.height);
    else
        for (auto& m : meters) m->setHeights(f.height);
    meterMarksImage = toolkitImageNamed(f.imageName);
}

MeterBlock::MeterBlock(std::shared_ptr<AudioChannel> ch, std::optional<bool> ignore)
    : MeterBlockView(appkit::zeroRect()), ignoreMixerStereo(ignore), channel(std::move(ch)) {
    // Reads the member, as `ch` has already been moved from.
    const bool master = channel && channel->hardwareType == HardwareChannelType::isMaster;
    setFrameSize({master ? ui::masterChannelStripWidth : ui::channelStripWidth, ui::componentHeight});
    setFrameOrigin({ui::setElsewhere, ui::setElsewhere});
    setWantsLayer(true);
    descriptor = "InputMeterBlock";
    micImage = toolkitImageNamed("input-icon-mic");
    meter = std::make_shared<Meter>(type);
    meter->setFrameOrigin({35, ui::meterTopMargin});
    addSubview(meter);
    // The master block shows no meter but keeps the object, because applyType() and hardwareSync()
    // use `meter` without a null check.
    if (master) meter->removeFromSuperview();
    if (channel && !master) setHoverHelpKey("ChannelLevelMeter");
}

// Needs a block already owned by a shared_ptr, since shared_from_this() is used; hence the call
// from make() and not from the constructor. The callbacks hold the block weakly because the block
// owns the subscriptions, and a strong pointer there could keep it alive through its own member.
void MeterBlock::registerCallbacks() {
    std::weak_ptr<MeterBlock> weak = std::static_pointer_cast<MeterBlock>(shared_from_this());
    const auto sync = [weak] {
        if (auto block = weak.lock()) block->hardwareSync();
    };
    if (auto input = std::dynamic_pointer_cast<AudioInputChannel>(channel)) {
        if (auto p = input->inputType()) subscriptions_.add(p, "FacetControl", sync);
        if (auto p = input->stereo()) subscriptions_.add(p, "FacetControl", sync);
    }
    if (auto output = std::dynamic_pointer_cast<AudioOutputChannel>(channel))
        if (auto p = output->outputType()) subscriptions_.add(p, "FacetControl", sync);
}

std::shared_ptr<MeterBlock> MeterBlock::make(std::shared_ptr<AudioChannel> ch, std::optional<bool> ignore) {
    auto block = std::make_shared<MeterBlock>(std::move(ch), ignore);
    block->registerCallbacks();
    // One explicit sync gives the block the present hardware state without waiting for a first
    // change.
    block->hardwareSync();
    return block;
}

// Keeps the block's type and the meter's in step, as drawRect() places marks and icon by the
// former. The meter's height is left as it is; only width, position and backdrop follow the type.
void MeterBlock::applyType(MeterType newType) {
    type = newType;
    meter->type = newType;
    meter->width = newType == MeterType::stereo ? 13 : 6;
    meter->setFrameSize({meter->width, meter->frame().height()});
    meter->setFrameOrigin({newType == MeterType::stereo ? 30.0 : 35.0, ui::meterTopMargin});
    meter->setBackdrop(backgroundColor());
    meter->setNeedsDisplay(true);
    setNeedsDisplay(true);
}

void MeterBlock::hardwareSync() {
    auto input = std::dynamic_pointer_cast<AudioInputChannel>(channel);
    if (input) {
        auto kind = input->analogInputType();
        // An input without a known type gets an empty image, which drawWhole() skips, so no icon
        // shows. Channels that are not inputs keep the icon set in the constructor.
        if (!kind) micImage = appkit::Image();
        else if (*kind == AnalogInputType::isMic) micImage = toolkitImageNamed("input-icon-mic");
        else if (*kind == AnalogInputType::isLine) micImage = toolkitImageNamed("input-icon-line");
        else micImage = toolkitImageNamed("input-icon-instrument");
    }
    // Stays mono when ignoreMixerStereo is absent, since neither branch below then runs.
    MeterType t = MeterType::mono;
    if (ignoreMixerStereo && !*ignoreMixerStereo) {
        if (input) {
            auto link = input->stereo();
            // A link property that has no value yet counts as not linked.
            if (link && link->value().value_or(false)) t = MeterType::stereo;
        }
    } else if (ignoreMixerStereo && *ignoreMixerStereo && channel) {
        const auto hw = channel->hardwareType;
        if (hw == HardwareChannelType::isDigital || hw == HardwareChannelType::isPlayBack) t = MeterType::stereo;
        if (hw == HardwareChannelType::isBlank) meter->setHidden(true);
    }
    applyType(t);
}

void MeterBlock::drawRect(const appkit::Rect& rect) {
    appkit::setFillColor(backgroundColor());
    appkit::rectFill(rect);
    // Checked after the fill: even a block with no channel must paint its background, because
    // isOpaque() promises full cover.
    if (!channel || channel->hardwareType == HardwareChannelType::isMaster ||
        channel->hardwareType == HardwareChannelType::isBlank)
        return;
    const bool stereo = type == MeterType::stereo;
    // The marks start one point right of the bars: stereo 30 + 13 + 1 = 44, mono 35 + 6 + 1 = 42.
    // A change to the origins or widths in applyType() has to be carried over here.
    if (meterMarksImage) drawWhole(*meterMarksImage, {stereo ? 44.0 : 42.0, ui::meterTopMargin});
    if (micImage) drawWhole(*micImage, {stereo ? 6.0 : 8.0, 17});
}

// Repeats the base steps for the derived type, as MeterBlock::make() would build a plain
// MeterBlock. It also follows the main output mode, on which the speaker icon depends; a channel
// whose owner is not an AudioDevice goes without that subscription.
std::shared_ptr<OutputMeterBlock> OutputMeterBlock::make(std::shared_ptr<AudioChannel> ch) {
    auto block = std::make_shared<OutputMeterBlock>(std::move(ch));
    block->registerCallbacks();
    block->hardwareSync();
    std::weak_ptr<OutputMeterBlock> weak = block;
    if (block->channel)
        if (auto device = std::dynamic_pointer_cast<AudioDevice>(block->channel->owner()))
            if (auto mode = device->mainOutMode())
                block->subscriptions_.add(mode, "SyncOutputSpeakers", [weak] {
                    if (auto b = weak.lock()) b->hardwareSync();
                });
    block->setHoverHelpKey("OutputLevelMeter");
    return block;
}

// Replaces the base rule: ignoreMixerStereo is not read, and the hardware type alone decides on
// stereo. A channel that is not an output keeps its icon and gets a mono meter.
void OutputMeterBlock::hardwareSync() {
    MeterType t = MeterType::mono;
    if (auto output = std::dynamic_pointer_cast<AudioOutputChannel>(channel)) {
        micImage = toolkitImageNamed(output->isActiveSpeakerChannel() ? "output-icon-speaker" : "input-icon-line");
        const auto hw = output->hardwareType;
        if (hw == HardwareChannelType::isDigital || hw == HardwareChannelType::isPlayBack) t = MeterType::stereo;
    }
    applyType(t);
}

MonitorMeterBlock::MonitorMeterBlock(int, const std::shared_ptr<AudioDevice>& device)
    : MeterBlockView(appkit::zeroRect()), monitorSidebarMeterCount(ui::monitorSidebarMeterCount) {
    for (const char* name : {"output-icon-headphones", "output-icon-headphones", "output-icon-speaker", "output-icon-speaker"})
        meterIconImages.push_back(toolkitImageOrEmpty(name));
    setFrameSize({ui::monitorSidebarWidth, ui::setElsewhere});
    // The count must be final before the loop below, since it sets both the number of meters and
    // the column width in xPos(). Without a device the full count stays.
    if (device) {
        auto hp2 = device->hp2Monitor();
        if (!hp2 || !hp2->Level_() || !hp2->Level_()->value()) --monitorSidebarMeterCount;
        if (!device->_altOutMetering) --monitorSidebarMeterCount;
        if (!device->_mainOutMetering) --monitorSidebarMeterCount;
    }
    for (int i = 0; i < monitorSidebarMeterCount; ++i) {
        auto m = std::make_shared<Meter>(MeterType::stereo);
        m->setHoverHelpKey("OutputLevelMeter");
        m->setFrameOrigin({ui::setElsewhere, ui::setElsewhere});
        m->setBackdrop(kMonitorBlockBackground);
        meters.push_back(m);
        addSubview(m);
    }
}

// Left edge of column i when the sidebar is split evenly among the meters present, rounded to a
// whole point. Its callers loop over i below the count, so a count of zero never reaches the
// division.
double MonitorMeterBlock::xPos(int i) const {
    return std::round(i * ui::monitorSidebarWidth / monitorSidebarMeterCount);
}

// Judges by the first meter, as setMeterHeight() gives all of them the same format. The smallest
// format leaves no icon row and starts at 13; any other, or an empty list, gives 36.
double MonitorMeterBlock::meterTop() const {
    return !meters.empty() && meters.front()->height == MeterSizes().front().height ? 13 : 36;
}

// Heights are set before meterTop() is asked, because its answer depends on the height just
// chosen.
void MonitorMeterBlock::layout() {
    // The meters start 36 points down (below their icons): the height they get leaves room for
    // that row, so the meters and their scale never run past the block's bottom edge.
    setMeterHeight(frame().height() - 22);
    // Each meter in its column; drawing only draws the marks and icons beside them.
    const double y0 = meterTop();
    for (int i = 0; i < monitorSidebarMeterCount && i < static_cast<int>(meters.size()); ++i) {
        auto& m = meters[static_cast<size_t>(i)];
        // A hidden meter still holds its column, so the others do not shift.
        if (!m->isHidden()) m->setFrameOrigin({xPos(i) + ui::monitorSidebarMeterHorizontalMargin, y0});
    }
    CustomNSView::layout();
}

void MonitorMeterBlock::drawRect(const appkit::Rect& rect) {
    appkit::setFillColor(kMonitorBlockBackground);
    appkit::rectFill(rect);
    if (meters.empty()) return;
    const double y0 = meterTop();
    for (int i = 0; i < monitorSidebarMeterCount && i < static_cast<int>(meters.size()); ++i) {
        if (meters[static_cast<size_t>(i)]->isHidden()) continue;
        // Must match the x used in layout(), or marks and icons would part from their meters.
        const double x = xPos(i) + ui::monitorSidebarMeterHorizontalMargin;
        // 14 is the stereo meter's width of 13 plus a one-point gap.
        if (meterMarksImage) drawWhole(*meterMarksImage, {x + 14, y0});
        // Icons sit at y 7, so they are drawn only when the meters start at 36; with a top of 13
        // the two would collide.
        if (y0 == 36 && i < static_cast<int>(meterIconImages.size())) drawWhole(meterIconImages[static_cast<size_t>(i)], {x, 7});
    }
}

DotMeterView::DotMeterView()
    : View(appkit::Rect{0, 0, 10, 10}),
      offImage(toolkitImageOrEmpty("dot-meter-off.png")),
      greenImage(toolkitImageOrEmpty("dot-meter-green.png")),
      redImage(toolkitImageOrEmpty("dot-meter-red.png")) {}

// A mode other than the three known ones draws nothing.
void DotMeterView::drawRect(const appkit::Rect& rect) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    if (_mode == "off") g->drawImage(offImage, rect);
    else if (_mode == "green") g->drawImage(greenImage, rect);
    else if (_mode == "red") g->drawImage(redImage, rect);
}

}  // namespace zelmar
