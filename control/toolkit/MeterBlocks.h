#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/Meter.h"
#include "device-model/ChangeSubscription.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Palette.h"

namespace zelmar {

class AudioChannel;
class AudioDevice;

// A view that holds meters with their scale marks.
class MeterBlockView : public CustomNSView {
public:
    explicit MeterBlockView(appkit::Rect frame = {});

    std::optional<appkit::Image> meterMarksImage;
    std::shared_ptr<Meter> meter;
    std::vector<std::shared_ptr<Meter>> meters;
    MeterLayoutType layoutType = MeterLayoutType::none;

    // Gives the meter(s) the tallest format that fits a block of height h, with its marks.
    virtual void setMeterHeight(double h);
};

// The meter block of a mixer strip: one mono or stereo meter, its marks and an icon for the
// channel's input type. `ignoreMixerStereo`: absent, always mono; false, stereo while the mixer
// links the channel; true, stereo for digital and playback channels.
class MeterBlock : public MeterBlockView {
public:
    MeterBlock(std::shared_ptr<AudioChannel> channel, std::optional<bool> ignoreMixerStereo);
    // Builds a block and registers its callbacks, which hold it weakly.
    static std::shared_ptr<MeterBlock> make(std::shared_ptr<AudioChannel> channel, std::optional<bool> ignoreMixerStereo);

    std::optional<bool> ignoreMixerStereo;
    bool selected = false;
    double borderWidth = 1;
    MeterType type = MeterType::mono;
    std::optional<appkit::Image> micImage;
    std::shared_ptr<AudioChannel> channel;

    bool isFlipped() const override { return true; }
    virtual void hardwareSync();
    virtual appkit::Color backgroundColor() const { return appkit::palette::windowBackground(); }
    // The background covers the whole block; the meter paints its gaps in it (its backdrop).
    bool isOpaque() const override { return backgroundColor().alpha() >= 1; }
    void drawRect(const appkit::Rect& rect) override;

protected:
    void applyType(MeterType newType);
    void registerCallbacks();
    // What the block follows; ends with it.
    ChangeSubscriptions subscriptions_;
};

// The meter block of an output strip: speaker icon while the channel is an active speaker of
// the main output mode, stereo for digital and playback outputs.
class OutputMeterBlock : public MeterBlock {
public:
    explicit OutputMeterBlock(std::shared_ptr<AudioChannel> channel) : MeterBlock(std::move(channel), std::nullopt) {}
    static std::shared_ptr<OutputMeterBlock> make(std::shared_ptr<AudioChannel> channel);
    void hardwareSync() override;
};

// The meter block of the monitor sidebar: one stereo meter per monitor output of the device
// (headphones 1 and 2, alternate, main), fewer when the device lacks some.
class MonitorMeterBlock : public MeterBlockView {
public:
    MonitorMeterBlock(int displayConfigurationUnused, const std::shared_ptr<AudioDevice>& device);

    bool hideForConfiguration = false;
    bool selected = false;
    std::vector<appkit::Image> meterIconImages;
    int monitorSidebarMeterCount;

    double xPos(int i) const;
    // Where the meters' tops stand: lower when there is room for the icons above them.
    double meterTop() const;
    bool isFlipped() const override { return true; }
    // Gives the meters their height and places them in their columns.
    void layout() override;
    // Its background covers the whole block.
    bool isOpaque() const override { return true; }
    void drawRect(const appkit::Rect& rect) override;
};

// A small indicator that shows one of three dots by its mode ("off", "green", "red").
class DotMeterView : public appkit::View {
public:
    DotMeterView();

    appkit::Image offImage, greenImage, redImage;
    const std::string& mode() const { return _mode; }
    void setMode(const std::string& m) {
        _mode = m;
        setNeedsDisplay(true);
    }
    void drawRect(const appkit::Rect& rect) override;

private:
    std::string _mode = "green";
};

}  // namespace zelmar
