#include "control/toolkit/Meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>

#include "device-model/AudioChannelMeterData.h"
#include "device-model/AudioDevice.h"
#include "control/access/AudioDevices.h"
#include "device-model/CoreAudioBoolProperty.h"
#include "control/toolkit/Ui.h"

namespace zelmar {

const std::vector<MeterFormat>& MeterSizes() {
    static const std::vector<MeterFormat> sizes = {
        {70, "meter marks 70"},   {94, "meter marks 94"},   {116, "meter marks 116"},
        {148, "meter marks 148"}, {160, "meter marks 160"}, {182, "meter marks 182"},
        {204, "meter marks 204"}, {226, "meter marks 226"}, {248, "meter marks 248"},
    };
    return sizes;
}

const MeterFormat& chooseFormat(double h) {
    const double limit = h - 2 * ui::meterTopMargin;
    const MeterFormat* chosen = &MeterSizes().front();
    for (const auto& f : MeterSizes())
        if (f.height < limit && chosen->height < f.height) chosen = &f;
    return *chosen;
}

const appkit::Color& meterBackgroundColor() {
    static const appkit::Color c = appkit::Color::rgb255(82, 82, 86);
    return c;
}
const appkit::Color& meterBottomColor() {
    static const appkit::Color c = appkit::Color::rgb255(0, 229, 223);
    return c;
}
const appkit::Color& meterTopColor() {
    static const appkit::Color c = appkit::Color::rgb255(31, 255, 252);
    return c;
}
const appkit::Color& meterOverColor() {
    static const appkit::Color c = appkit::Color::rgb255(255, 111, 0);
    return c;
}

Meter::Meter(MeterType meterType) : CustomNSView(appkit::zeroRect()), type(meterType) {
    width = type == MeterType::stereo ? 13 : 6;
    setFrameSize({width, height});
    descriptor = "MeterBlock";
}

namespace {

// Meters mark their changed rows in steps of this many points from the meter's top: meters side
// by side then mark the same few bands, which the window's region keeps as few rectangles.
constexpr double kMarkedRowStep = 4;
// Changed rows at most this many points apart are marked together: a rectangle more costs more
// than drawing the few rows between.
constexpr double kJoinedRowGap = 8;

// The row spans of a meter that its bars show differently after a move: between the old and new
// level, around the old and new peak lines, and the over box, at most four a bar (a row to spare
// on each side for the pixels an edge shares with its neighbour).
class ChangedRows {
public:
    void add(double top, double bottom) { spans_[count_++] = {top - 1, bottom + 1}; }
    void addBar(double h, double travel, bool truncatePeak, double valueBefore, double peakBefore, bool overBefore,
                double value, double peak, bool over) {
        if (value != valueBefore)
            add(h - std::max(value, valueBefore) * travel, h - std::min(value, valueBefore) * travel);
        if (peak != peakBefore) {
            auto line = [&](double p) { return truncatePeak ? std::trunc(h - p * travel) : h - p * travel; };
            add(line(peakBefore), line(peakBefore) + 2);
            add(line(peak), line(peak) + 2);
        }
        if (over != overBefore) add(0, 4);
    }
    // Calls `mark(top, bottom)` for each run of changed rows, top down: spans that overlap or lie
    // close are joined, and each run is widened to whole steps. A peak line held far above the
    // level is thus drawn apart from the level's move, not with every row between them.
    template <class Mark>
    void forEachRun(Mark&& mark) {
        if (count_ == 0) return;
        std::sort(spans_.begin(), spans_.begin() + static_cast<std::ptrdiff_t>(count_));
        auto emit = [&mark](double top, double bottom) {
            const double from = std::floor(top / kMarkedRowStep) * kMarkedRowStep;
            mark(from, std::ceil(bottom / kMarkedRowStep) * kMarkedRowStep);
        };
        auto [top, bottom] = spans_[0];
        for (size_t i = 1; i < count_; ++i) {
            if (spans_[i].first <= bottom + kJoinedRowGap) {
                bottom = std::max(bottom, spans_[i].second);
                continue;
            }
            emit(top, bottom);
            std::tie(top, bottom) = spans_[i];
        }
        emit(top, bottom);
    }

private:
    std::array<std::pair<double, double>, 8> spans_{};
    size_t count_ = 0;
};

}  // namespace

void Meter::updateValues(double level, double peak, bool over, std::optional<double> levelR,
                         std::optional<double> peakRight, std::optional<bool> overRight) {
    const double valueLBefore = valueL, peakLBefore = peakL, valueRBefore = valueR, peakRBefore = peakR;
    const bool overLBefore = overL, overRBefore = overR;
    bool changed = false;
    auto take = [&changed](double& held, double fresh) {
        if (std::abs(held - fresh) > 0.0001) held = fresh, changed = true;
    };
    auto takeFlag = [&changed](bool& held, bool fresh) {
        if (held != fresh) held = fresh, changed = true;
    };
    take(valueL, level);
    take(peakL, peak);
    takeFlag(overL, over);
    if (levelR) {
        take(valueR, *levelR);
        if (peakRight) take(peakR, *peakRight);
        takeFlag(overR, overRight.value_or(false));
    }
    // A meter that shows what it showed is not drawn again; one that moved, only in the runs of
    // rows that changed, each across both bars (a rectangle a run: every rectangle costs a drawing
    // pass of its own).
    if (!changed) return;
    const double h = frame().height();
    const double travel = h - 5;
    ChangedRows rows;
    rows.addBar(h, travel, true, valueLBefore, peakLBefore, overLBefore, valueL, peakL, overL);
    if (type == MeterType::stereo)
        rows.addBar(h, travel, false, valueRBefore, peakRBefore, overRBefore, valueR, peakR, overR);
    const double w = frame().width();
    rows.forEachRun([this, w](double top, double bottom) { setNeedsDisplayInRect({0, top, w, bottom - top}); });
}

void Meter::update(const AudioChannelMeterData& data, const AudioChannelMeterData* chanR) {
    if (chanR) updateValues(data.level(), data.peak(), data.over(), chanR->level(), chanR->peak(), chanR->over());
    else updateValues(data.level(), data.peak(), data.over());
}

void Meter::setHeights(double h) {
    width = type == MeterType::stereo ? 13 : 6;
    height = h;
    bottomHeight = h * 0.7878787878787878;
    setFrameSize({width, h});
    setNeedsDisplay(true);
}

void Meter::mouseDown(appkit::Event&) {
    if (audioDevices.empty() || !audioDevices.front()) return;
    auto device = audioDevices.front();
    auto clear = device->clearPeakOverMeters();
    if (!clear) return;
    auto current = clear->value();
    if (!current) return;
    clear->setValue(!*current);
    device->clearMetersUI();
}

void Meter::setBackdrop(const appkit::Color& colour) {
    if (backdrop == colour) return;
    backdrop = colour;
    setNeedsDisplay(true);
}

bool Meter::isOpaque() const {
    return backdrop && backdrop->alpha() >= 1;
}

void Meter::drawRect(const appkit::Rect&) {
    const double h = frame().height();
    const double travel = h - 5;
    // Drawn as one stack: each bar's column is composed and every pixel filled once.
    std::array<appkit::ColoredRect, 16> fills;
    size_t count = 0;
    auto fill = [&](const appkit::Rect& r, const appkit::Color& c) { fills[count++] = {r, c}; };
    auto bar = [&](double x, double value, double peak, bool over, bool truncatePeak) {
        const double L = value * travel;
        fill({x, h - L, 6, L}, meterBottomColor());
        if (bottomHeight < L) fill({x, h - L, 6, L - bottomHeight}, meterTopColor());
        const double P = peak * travel;
        const double y = truncatePeak ? std::trunc(h - P) : h - P;
        fill({x, y, 6, 2}, meterOverColor());
        if (over) fill({x, 0, 6, 4}, meterOverColor());
    };
    // What the host shows in the gaps: the row between the over boxes and the bars, and the column
    // between two bars.
    if (backdrop) {
        fill({0, 4, 6, 1}, *backdrop);
        if (type == MeterType::stereo) {
            fill({6, 0, 1, h}, *backdrop);
            fill({7, 4, 6, 1}, *backdrop);
        }
    }
    fill({0, 0, 6, 4}, meterBackgroundColor());
    fill({0, 5, 6, 600}, meterBackgroundColor());
    if (type == MeterType::stereo) {
        fill({7, 0, 6, 4}, meterBackgroundColor());
        fill({7, 5, 6, 600}, meterBackgroundColor());
    }
    bar(0, valueL, peakL, overL, true);
    if (type == MeterType::stereo) bar(7, valueR, peakR, overR, false);
    appkit::rectsFill(std::span(fills.data(), count));
}

}  // namespace zelmar
