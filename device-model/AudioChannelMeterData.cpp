/*
 * Turns raw meter words into a decaying level, a held peak and an over flag, and maps the linear
 * values onto a 0 to 1 display scale. Each refresh passes one word and the current time to
 * update(), while reset() is the pass for meters that get no signal. Readers then take level() and
 * peak(), which look up a segment table built once and shared by all meters. MeterDataBank packs
 * the records into blocks whose addresses stay fixed.
 */
#include "device-model/AudioChannelMeterData.h"

#include <algorithm>
#include <cmath>

#include "device-model/ScaleTable.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar {

namespace {

// Equals 0x3FFF, the largest level the mask in update() can yield.
constexpr double kFullScale = 16383.0;
constexpr double kMeterDecayGainPerUpdate = 0.8912509381337456;  // 10^(-1/20): -1 dB per refresh
constexpr double kHoldSeconds = 2.0;

// The 26 segments of the meter scale, from the top down.
std::vector<scaleTableEntry> createScaleInfoArray() {
    std::vector<scaleTableEntry> table;
    auto add = [&](double topDB, double bottomDB, double topScale, double deltaScale) {
        scaleTableEntry e;
        e.topAbs = kFullScale * std::pow(10.0, topDB / 20.0);
        e.bottomAbs = kFullScale * std::pow(10.0, bottomDB / 20.0);
        e.deltaAbs = e.topAbs - e.bottomAbs;
        e.topScale = topScale;
        e.bottomScale = topScale - deltaScale;
        e.deltaScale = deltaScale;
        table.push_back(e);
    };
    // The steps widen towards the bottom. Twelve 1 dB steps use 12/33 of the scale and end at
    // 21/33, which equals the 14/22 where the next loops start. Those take 6, 4 and 4 steps of
    // 1/22, reaching zero at -60 dB.
    for (int i = 0; i < 12; ++i) add(-i, -(i + 1), 1.0 - i / 33.0, 1.0 / 33.0);
    double scale = 14.0 / 22.0;
    for (int dB = -12; dB > -24; dB -= 2, scale -= 1.0 / 22.0) add(dB, dB - 2, scale, 1.0 / 22.0);
    for (int dB = -24; dB > -36; dB -= 3, scale -= 1.0 / 22.0) add(dB, dB - 3, scale, 1.0 / 22.0);
    for (int dB = -36; dB > -60; dB -= 6, scale -= 1.0 / 22.0) add(dB, dB - 6, scale, 1.0 / 22.0);
    return table;
}

const std::vector<scaleTableEntry>& scaleInfoArray() {
    static const std::vector<scaleTableEntry> table = createScaleInfoArray();
    return table;
}

}  // namespace

AudioChannelMeterData::AudioChannelMeterData(meterModeProtocol* owner) : _owner(owner) {
    // A date 666 seconds back is well past the hold time, so no hold is running at the start.
    const double now = platform::RunLoop::main().clock().nowSeconds();
    _peakDate = now - 666;
    _overDate = now - 666;
}

void AudioChannelMeterData::clearOversAndPeaks() {
    _over = false;
    // Falls to the current level rather than 0, because the peak must not lie below the level.
    _rawPeak = rawLevel_;
}

double AudioChannelMeterData::transformAbsToNormalizedScale(float absolute) {
    const auto& table = scaleInfoArray();
    const double x = absolute;
    if (table.empty()) return 0.0;
    if (x > table.front().topAbs) return 1.0;
    // The segments run from the top down: the first whose foot lies below x holds it.
    const auto e = std::partition_point(table.begin(), table.end(), [x](const scaleTableEntry& s) { return !(s.bottomAbs < x); });
    if (e == table.end()) return 0.0;
    // Interpolates linearly within the segment. Halfway through the top one, at about 15492, this
    // gives 0.5/33 + 32/33, or about 0.985. Values at or below -60 dB, about 16.4, have already
    // returned 0.
    return (x - e->bottomAbs) / e->deltaAbs * e->deltaScale + e->bottomScale;
}

double AudioChannelMeterData::level() const { return transformAbsToNormalizedScale(static_cast<float>(rawLevel_)); }
double AudioChannelMeterData::peak() const { return transformAbsToNormalizedScale(static_cast<float>(_rawPeak)); }

void AudioChannelMeterData::update(uint16_t word, double now, const MeterHoldModes& holds) {
    const double fresh = word & 0x3FFF;
    // Rises at once but falls by 1 dB per refresh at most: 10000 followed by a zero word gives
    // about 8912.
    rawLevel_ = std::max(fresh, rawLevel_ * kMeterDecayGainPerUpdate);
    // Must come before the comparison below, which lifts a cleared or decayed peak back to the
    // level. With the hold off, the peak therefore equals the level.
    if (holds.peak == meterMode::off) _rawPeak = 0;
    else if (holds.peak == meterMode::twoSeconds && now - _peakDate > kHoldSeconds) _rawPeak *= kMeterDecayGainPerUpdate;
    if (rawLevel_ > _rawPeak) {
        _rawPeak = rawLevel_;
        _peakDate = now;
    }
    // The top bit signals an over and restarts its hold. Under an infinite hold the flag stays
    // until it is cleared explicitly.
    if (word & 0x8000) {
        _over = true;
        _overDate = now;
    } else {
        if (holds.over == meterMode::off) _over = false;
        else if (holds.over == meterMode::twoSeconds && _over && now - _overDate > kHoldSeconds) _over = false;
    }
}

// An empty mode is not infinite, so it is cleared here, although update() would go on holding it.
void AudioChannelMeterData::reset(double now, const MeterHoldModes& holds) {
    rawLevel_ = 0;
    if (holds.over != meterMode::infinite) _over = false;
    if (holds.peak != meterMode::infinite) {
        _rawPeak = 0;
        _peakDate = now;
    }
}

std::shared_ptr<AudioChannelMeterData> MeterDataBank::take(meterModeProtocol* owner) {
    constexpr size_t kBlock = 64;
    // A full block is only let go by the bank; the channels that hold records in it keep it alive.
    if (!block_ || block_->size() == block_->capacity()) {
        block_ = std::make_shared<std::vector<AudioChannelMeterData>>();
        block_->reserve(kBlock);
    }
    // Within its capacity the vector adds in place: what it handed out stays where it is.
    block_->emplace_back(owner);
    // Shares ownership of the whole block while pointing at the one record.
    return {block_, &block_->back()};
}

}  // namespace zelmar
