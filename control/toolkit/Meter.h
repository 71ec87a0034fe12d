#pragma once

#include <optional>
#include <string>
#include <vector>

#include "control/toolkit/CustomNSView.h"

namespace zelmar {

class AudioChannelMeterData;

enum class MeterType { mono = 0, stereo = 1 };
enum class MeterLayoutType { none = 0, mixer = 1, input = 2, output = 3 };

// A meter height and the image of the scale marks drawn beside a meter of that height.
struct MeterFormat {
    double height;
    std::string imageName;
};
// The meter formats, by ascending height.
const std::vector<MeterFormat>& MeterSizes();
// The tallest format shorter than h - 2 × ui.meterTopMargin, else the 70-point one.
const MeterFormat& chooseFormat(double h);

const appkit::Color& meterBackgroundColor();
const appkit::Color& meterBottomColor();
const appkit::Color& meterTopColor();
const appkit::Color& meterOverColor();

// The drawn level meter: one bar (mono, 6 wide) or two (stereo, 13 wide), each with its level in
// two colours, a peak line and an over box above the bar. Fed every meter tick through update();
// a click clears the peak and over holds of the first device. Flipped.
class Meter : public CustomNSView {
public:
    explicit Meter(MeterType type);

    MeterType type = MeterType::mono;
    double valueL = 0, valueR = 0;
    double peakL = 0, peakR = 0;
    bool overL = false, overR = false;
    double bottomHeight = 52;
    double width = 6;
    double height = 70;

    void update(const AudioChannelMeterData& data, const AudioChannelMeterData* chanR = nullptr);
    // Levels given directly as fractions of the travel (what update() reads from the meter data).
    void updateValues(double level, double peak, bool over, std::optional<double> levelR = std::nullopt,
                      std::optional<double> peakR = std::nullopt, std::optional<bool> overR = std::nullopt);
    void setHeights(double h);
    // Asks for the memory update() reads and marks, ahead of a tick's walk over many meters.
    void prefetch() const {
        prefetchForMark();
        __builtin_prefetch(&valueL);
        __builtin_prefetch(&overR);
    }

    // The colour its host paints under it, when the host paints one. With it the meter paints its
    // gaps (the row between the over boxes and the bars, the column between two bars) in it and
    // covers its whole frame: a change of level draws the meter alone, nothing beneath it.
    std::optional<appkit::Color> backdrop;
    void setBackdrop(const appkit::Color& colour);
    bool isOpaque() const override;
    // A drag that starts on a meter moves the window, as it does on the block around it.
    bool mouseDownCanMoveWindow() const override { return true; }

    bool isFlipped() const override { return true; }
    void mouseDown(appkit::Event& event) override;
    void drawRect(const appkit::Rect& rect) override;
};

}  // namespace zelmar
