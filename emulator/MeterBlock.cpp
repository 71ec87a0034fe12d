#include "emulator/MeterBlock.h"

#include "catalogue/ElementRules.h"

#include <cmath>
#include <cstring>

namespace zelmar::emulator {

namespace cat = catalogue;

MeterBlock::Counts MeterBlock::countsFor(const ModelLayout& l, int mixers) {
    Counts c;
    c.firstInputs = static_cast<uint16_t>(l.analogInputs);
    c.secondInputs = static_cast<uint16_t>(l.digitalInputs + l.playbackInputs);
    c.outputs = static_cast<uint16_t>(l.monitorWords() + l.lastOutput());
    c.mixers = static_cast<uint16_t>(mixers);
    return c;
}

namespace {

uint32_t mix(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

}  // namespace

uint16_t MeterBlock::movingWord(uint32_t seed, size_t index, double t) {
    const uint32_t h = mix(seed, static_cast<uint32_t>(index));
    const double phase = (h & 0xFFFF) / 65536.0 * 6.283185307179586;
    const double f1 = 0.15 + ((h >> 16) & 0xFF) / 255.0 * 0.5;
    const double f2 = 1.3 + ((h >> 24) & 0xFF) / 255.0 * 2.0;
    // A slow swell with a faster flutter, between about -60 and -3 dBFS; quiet channels stay low.
    const double base = -24.0 - static_cast<double>(h % 19);
    double dB = base + 14.0 * std::sin(6.283185307179586 * f1 * t + phase) + 5.0 * std::sin(6.283185307179586 * f2 * t);
    // Now and then a transient hits full scale and sets the over bit.
    const uint32_t burst = mix(h, static_cast<uint32_t>(std::floor(t * 4.0)));
    bool over = false;
    if (burst % 211 == 0) {
        dB = 0.0;
        over = true;
    }
    if (dB > -0.1) dB = -0.1;
    const double amplitude = 16383.0 * std::exp(dB * (2.302585092994046 / 20.0));  // 10^(dB/20)
    auto level = static_cast<uint16_t>(std::lround(std::fmax(0.0, std::fmin(16383.0, amplitude))));
    if (over) level = cat::kMeterLevelMask;
    return static_cast<uint16_t>(level | (over ? cat::kMeterOverBit : 0));
}

Bytes MeterBlock::build(Emulator& emulator, const EmulatedObject& device, EmulatedUnit& unit) {
    int mixers = unit.layout().mixers;
    for (const auto& u : device.units)
        if (u->listed) {
            mixers = u->layout().mixers;  // the first listed unit's count
            break;
        }
    const Counts c = countsFor(unit.layout(), mixers);
    const size_t words = c.words();
    Bytes block(cat::kMeterHeaderSize + 2 * words, 0);
    std::memcpy(block.data(), &c.firstInputs, 2);
    std::memcpy(block.data() + 2, &c.secondInputs, 2);
    std::memcpy(block.data() + 4, &c.outputs, 2);
    const double t = unit.meters.frozen ? unit.meters.frozenAt : emulator.clock().nowSeconds();
    for (size_t i = 0; i < words; ++i) {
        uint16_t w;
        if (auto pin = unit.meters.pinnedWords.find(i); pin != unit.meters.pinnedWords.end()) w = pin->second;
        else w = movingWord(unit.serial, i, t);
        std::memcpy(block.data() + cat::kMeterHeaderSize + 2 * i, &w, 2);
    }
    if (unit.meters.truncateTo && *unit.meters.truncateTo < block.size()) block.resize(*unit.meters.truncateTo);
    return block;
}

void MeterBlock::clearOvers(EmulatedUnit& unit) {
    for (auto& [index, word] : unit.meters.pinnedWords) word &= static_cast<uint16_t>(~cat::kMeterOverBit);
}

}  // namespace zelmar::emulator

namespace zelmar::emulator {

Bytes Emulator::meterBlock(uint32_t unitID) {
    std::lock_guard lock(mutex_);
    auto u = unit(unitID);
    auto* d = u ? object(u->parentID) : nullptr;
    return u && d ? MeterBlock::build(*this, *d, *u) : Bytes{};
}

}  // namespace zelmar::emulator
