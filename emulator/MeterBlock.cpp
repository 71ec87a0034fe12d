#include "emulator/MeterBlock.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "catalogue/ElementRules.h"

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

// A meter word is made 20 times a second for every meter point of every unit: these keep it to a
// few multiplications, with no table to fetch from memory (a table falls out of the cache between
// two ticks and then costs more than the arithmetic).
double MeterBlock::sinTurns(double turns) {
    if (!(std::abs(turns) < 1e15)) return 0;  // no time this clock reaches
    // The part of a turn, and then at most a quarter turn from 0, where sin is odd and its series
    // converges fast: by a conversion and minima, without a call (floor) or a branch (the phases
    // are random, so every branch here would be mispredicted half the time).
    const double r = turns - static_cast<double>(static_cast<int64_t>(turns));  // (-1, 1)
    const double a = std::abs(r);
    const double part = a < 1 - a ? a : 1 - a;                  // [0, 0.5], sin(2 pi part) = |sin(2 pi r)|
    const double quarter = part < 0.5 - part ? part : 0.5 - part;  // [0, 0.25], the same sine
    const double x = 6.283185307179586 * quarter;                // [0, pi/2]
    const double x2 = x * x;
    // Taylor to x^11: the first term left out is below 6e-8 at pi/2.
    const double s = x * (1.0 + x2 * (-1.0 / 6 + x2 * (1.0 / 120 + x2 * (-1.0 / 5040 + x2 * (1.0 / 362880 + x2 * (-1.0 / 39916800))))));
    // Negative where r lies in (-1, -0.5) or (0, 0.5) flipped: the sign of sin(2 pi r).
    return (r < 0) != (a > 0.5) ? -s : s;
}

double MeterBlock::amplitude(double dB) {
    if (dB >= 0) return 1.0;
    if (!(dB > -128)) return 0.0;  // far below a word's smallest step
    // 10^(dB/20) = 2^y = 2^n e^(ln2 (y - n)), n the whole part below y (-22 or more): 2^n exactly
    // from its bits, the rest from its series.
    const double y = dB * (3.321928094887362 / 20.0);
    const auto n = static_cast<int64_t>(y) - (static_cast<double>(static_cast<int64_t>(y)) > y ? 1 : 0);
    const double g = (y - static_cast<double>(n)) * 0.6931471805599453;  // [0, ln 2)
    // Taylor to g^8: the first term left out is below 1.1e-7.
    const double e = 1.0 + g * (1.0 + g * (1.0 / 2 + g * (1.0 / 6 + g * (1.0 / 24 + g * (1.0 / 120 +
                     g * (1.0 / 720 + g * (1.0 / 5040 + g * (1.0 / 40320))))))));
    return e * std::bit_cast<double>(static_cast<uint64_t>(1023 + n) << 52);
}

namespace {

// The shape of word `index` of the unit with serial `seed`.
MeterWordShape shapeOf(uint32_t seed, size_t index) {
    MeterWordShape s;
    s.hash = mix(seed, static_cast<uint32_t>(index));
    const uint32_t h = s.hash;
    s.phase = (h & 0xFFFF) * (1.0 / 65536.0);
    s.swell = 0.15 + ((h >> 16) & 0xFF) * (0.5 / 255.0);
    s.flutter = 1.3 + ((h >> 24) & 0xFF) * (2.0 / 255.0);
    // Between about -60 and -3 dBFS; quiet channels stay low.
    s.middle = -24.0 - static_cast<double>(h % 19);
    return s;
}

// One word at `t`, `quarter` being floor(t * 4), the same for every word of a block.
uint16_t wordAt(const MeterWordShape& s, double t, uint32_t quarter) {
    // A slow swell with a faster flutter.
    double dB = s.middle + 14.0 * MeterBlock::sinTurns(s.swell * t + s.phase) + 5.0 * MeterBlock::sinTurns(s.flutter * t);
    // Now and then a transient hits full scale and sets the over bit.
    const bool over = mix(s.hash, quarter) % 211 == 0;
    if (over) dB = 0.0;
    if (dB > -0.1) dB = -0.1;
    // amplitude() lies in [0, 1]: rounded to the nearest step without a call.
    auto level = static_cast<uint16_t>(16383.0 * MeterBlock::amplitude(dB) + 0.5);
    if (over) level = cat::kMeterLevelMask;
    return static_cast<uint16_t>(level | (over ? cat::kMeterOverBit : 0));
}

uint32_t quarterOf(double t) { return static_cast<uint32_t>(std::floor(t * 4.0)); }

}  // namespace

uint16_t MeterBlock::movingWord(uint32_t seed, size_t index, double t) { return wordAt(shapeOf(seed, index), t, quarterOf(t)); }

Bytes MeterBlock::build(Emulator& emulator, const EmulatedObject& device, EmulatedUnit& unit) {
    Bytes block;
    appendTo(emulator, device, unit, block);
    return block;
}

void MeterBlock::appendTo(Emulator& emulator, const EmulatedObject& device, EmulatedUnit& unit, Bytes& out) {
    int mixers = unit.layout().mixers;
    for (const auto& u : device.units)
        if (u->listed) {
            mixers = u->layout().mixers;  // the first listed unit's count
            break;
        }
    const Counts c = countsFor(unit.layout(), mixers);
    const size_t words = c.words();
    const size_t start = out.size();
    out.resize(start + cat::kMeterHeaderSize + 2 * words, 0);
    uint8_t* block = out.data() + start;
    std::memset(block, 0, cat::kMeterHeaderSize);
    std::memcpy(block, &c.firstInputs, 2);
    std::memcpy(block + 2, &c.secondInputs, 2);
    std::memcpy(block + 4, &c.outputs, 2);
    const double t = unit.meters.frozen ? unit.meters.frozenAt : emulator.clock().nowSeconds();
    const auto& pins = unit.meters.pinnedWords;
    const uint32_t quarter = quarterOf(t);
    // What each word is made of does not change from tick to tick: only its time does.
    auto& shapes = unit.meters.shapes;
    if (unit.meters.shapesOf != unit.serial || shapes.size() < words) {
        if (unit.meters.shapesOf != unit.serial) shapes.clear();
        unit.meters.shapesOf = unit.serial;
        for (size_t i = shapes.size(); i < words; ++i) shapes.push_back(shapeOf(unit.serial, i));
    }
    for (size_t i = 0; i < words; ++i) {
        uint16_t w;
        if (auto pin = pins.empty() ? pins.end() : pins.find(i); pin != pins.end()) w = pin->second;
        else w = wordAt(shapes[i], t, quarter);
        std::memcpy(block + cat::kMeterHeaderSize + 2 * i, &w, 2);
    }
    if (unit.meters.truncateTo && *unit.meters.truncateTo < out.size() - start) out.resize(start + *unit.meters.truncateTo);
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
