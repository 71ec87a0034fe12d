// The published tree: system devices with their units, streams and another maker's device, with
// every setting a unit of each model answers and its starting value.

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/CustomSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "catalogue/ZelmarModel.h"
#include "emulator/Emulator.h"
#include "platform/coreaudio/EnvelopeCoding.h"

namespace zelmar::emulator {

using namespace platform;
namespace cat = catalogue;

// One row per model, in the enum's order (checked below). Record counts follow the driver's channel
// counts; every model has 2 playback input pairs. The mixer count is the model table's; a unit
// names itself by its model's key unless named here.
static constexpr auto kLayouts = [] {
    // Rows are built at compile time. A row leaves out its mixer count and may leave out its unit
    // name, because the loop below fills in both.
    auto rows = std::to_array<ModelLayout>({
        {.model = ZelmarModel::FacetA, .analogInputs = 4, .micPres = 2, .digitalInputs = 10, .playbackInputs = 4,
         .analogOutputs = 4, .digitalOutputs = 10},
        {.model = ZelmarModel::FacetB, .analogInputs = 6, .micPres = 4, .digitalInputs = 10, .playbackInputs = 4,
         .analogOutputs = 6, .digitalOutputs = 10, .hasHP2 = true},
        {.model = ZelmarModel::FacetC, .analogInputs = 10, .micPres = 8, .digitalInputs = 10, .playbackInputs = 4,
         .analogOutputs = 8, .digitalOutputs = 10, .hasHP2 = true, .hasAltOutput = true},
        {.model = ZelmarModel::CantataX, .unitName = "Cantata", .analogInputs = 8, .micPres = 4, .digitalInputs = 8,
         .playbackInputs = 4, .analogOutputs = 8, .digitalOutputs = 8},
        {.model = ZelmarModel::Chorale2, .unitName = "Chorale 6QW", .analogInputs = 12, .micPres = 8, .digitalInputs = 18,
         .playbackInputs = 4, .analogOutputs = 12, .digitalOutputs = 18, .hasHP2 = true, .chorale = true,
         .firmware = {{1, 0, 0}, {1, 7, 2}, {0, 0x2C, 0}, {0, 5, 0}}},
    });
    for (auto& row : rows) {
        const auto& info = cat::modelInfo(row.model);
        // The mixer count is overwritten in every row, so one written in the table above would
        // have no effect. The unit name is filled in only where the row left it empty: "Cantata"
        // stays as written.
        row.mixers = info.mixerCount;
        if (row.unitName.empty()) row.unitName = info.updaterName;
    }
    return rows;
}();
static_assert(cat::oneRowPerModel(kLayouts), "one layout per model, in the enum's order");

// The lookup relies on the order checked by the assertion above: a row out of place stops the
// build instead of giving one model the layout of another.
const ModelLayout& layoutFor(ZelmarModel model) { return cat::rowOf(kLayouts, model); }

namespace {

using namespace cat::scope_letters;

// Fills a property table with starting values. Each call replaces the whole slot at its address,
// choices included, so anything added to a slot by hand has to come after the call. It holds a
// reference, so the table must outlive the writer.
struct TableWriter {
    PropertyTable& table;
    void put(uint32_t sel, uint32_t scope, uint32_t el, EmulatedValue v, bool settable = true, bool snapshot = true) {
        // A read-only setting never joins the snapshot, whatever the caller asks: the flag is the
        // AND of both arguments. The choices start empty, since only triple() supplies them.
        table[{sel, scope, el}] = PropertySlot{std::move(v), settable, settable && snapshot, {}};
    }
    void fixed(uint32_t sel, uint32_t scope, uint32_t el, EmulatedValue v) { put(sel, scope, el, std::move(v), false, false); }
    void triple(uint32_t sel, uint32_t scope, uint32_t el, uint32_t selected, std::vector<Choice> choices,
                bool settable = true) {
        // The stored value is the ID of the selected choice, not its position in the list, and it
        // is not checked against the list. A settable triple always joins the snapshot; one that
        // must stay out of it is written with put() and given its choices afterwards.
        table[{sel, scope, el}] = PropertySlot{EmulatedValue::u32(selected), settable, settable, std::move(choices)};
    }
};

std::string numbered(const char* prefix, int n) { return std::string(prefix) + std::to_string(n); }

std::vector<Choice> remoteFunctionChoices() {
    static const char* names[] = {
        "None", "Toggle Device", "Mute All", "Toggle Speaker Mute", "Toggle Headphone Mute",
        "Toggle All Output Mute", "Mute Speakers or Headphones", "Dim Speakers", "Dim Headphones", "Dim All",
        "Mono Speakers", "Mono Headphones", "Mono All", "Step Speaker Set", "Go To Reference Level",
        "Clear Meters", "Toggle Talkback", "Momentary Talkback", "Step Analog Level", "Toggle 48V",
        "Toggle Polarity", "Toggle Group", "Toggle Soft Limit", "Select Mic Pre 1", "Select Mic Pre 2",
        "Select Mic Pre 3", "Select Mic Pre 4", "Select Mic Pre 5", "Select Mic Pre 6", "Select Mic Pre 7",
        "Select Mic Pre 8", "Launch Zelmar Control", "Step Digital Level", "Toggle High-Pass",
        "Toggle Insert", "Reserved", "Speaker Set Main", "Speaker Set Alt 1", "Speaker Set Alt 2"};
    static_assert(std::size(names) == cat::kRemoteFunctionCount);
    std::vector<Choice> out;
    // The ID is the position in the array, so a name put in the middle would renumber every
    // function after it. "Mute All" is 2, and "Reserved" holds the place of 35 so that the speaker
    // sets stay at 36 to 38.
    for (uint32_t i = 0; i < cat::kRemoteFunctionCount; ++i) out.push_back({i, names[i]});
    return out;
}

std::vector<Choice> frontPanelFunctionChoices() {
    static const char* names[] = {
        "None", "Mute Main", "Dim Main", "Mono Main", "Mute All",                              // 0..4
        "Talkback", "Momentary Talkback", "Talkback to HP1", "Talkback to HP2",                // 5..8
        "Speaker Set Main", "Speaker Set Alt 1", "Speaker Set Alt 2", "Step Speaker Set",      // 9..12
        "Mute HP1", "Mute HP2", "Dim HP1", "Dim HP2",                                          // 13..16
        "Clear Meters", "Identify", "Toggle 48V", "Toggle Polarity", "Toggle High-Pass", "Launch Zelmar Control"};
    // The numbering is separate from that of the remote functions: "Mute All" is 4 here and 2
    // there, so an ID must not be carried from one list to the other.
    static_assert(std::size(names) == cat::kFrontPanelFunctionCount);
    std::vector<Choice> out;
    for (uint32_t i = 0; i < cat::kFrontPanelFunctionCount; ++i) out.push_back({i, names[i]});
    return out;
}

// Sources of outputs and monitors: "category_item" names.
std::vector<Choice> sourceChoices(const ModelLayout& l) {
    std::vector<Choice> out;
    // A model with 4 analog and 10 digital outputs gets 7 pairs, "Playback 1-2" to "Playback
    // 13-14". The lower bound of 1 keeps the list from being empty, which populateUnit needs when
    // it takes the front element and divides by the size.
    const int playbackPairs = std::max(1, (l.analogOutputs + l.digitalOutputs) / 2);
    for (int k = 0; k < playbackPairs; ++k)
        out.push_back({0x100u + static_cast<uint32_t>(k),
                       "Playback_Playback " + std::to_string(2 * k + 1) + "-" + std::to_string(2 * k + 2)});
    // Each category has its own block of IDs, 0x100 for playback, 0x200 for mixers and 0x300 for
    // inputs, so an ID stays the same when another category grows, as long as none passes 256
    // entries.
    for (int m = 0; m < l.mixers; ++m) out.push_back({0x200u + static_cast<uint32_t>(m), numbered("Mixer_Mixer ", m + 1)});
    // Inputs are offered in pairs, and the integer division would leave out a last odd one. Four
    // analog inputs give 0x300 "1-2" and 0x301 "3-4".
    for (int k = 0; k < l.analogInputs / 2; ++k)
        out.push_back({0x300u + static_cast<uint32_t>(k),
                       "Input_Analog " + std::to_string(2 * k + 1) + "-" + std::to_string(2 * k + 2)});
    return out;
}

// These IDs have a meaning only within their own list. Under the same reference level selector, 2
// is "-10dBV" on a line input and "Line" on a mic input. ID 1 is "+4dBu" in both level lists, so
// both can start at 1.
const std::vector<Choice> kLineLevels{{1, "+4dBu"}, {2, "-10dBV"}};
const std::vector<Choice> kUnityLevels{{5, "Unity Gain"}, {1, "+4dBu"}, {2, "-10dBV"}};
const std::vector<Choice> kMicTypes{{3, "Mic"}, {2, "Line"}, {4, "Instrument"}};
const std::vector<Choice> kSoftLimitChoices{{0, "Off"}, {1, "On"}};
const std::vector<Choice> kDigitalLevels{{0, "0 dBFS"}, {1, "-18 dBFS"}};
const std::vector<Choice> kOpticalFormats{{1, "ADAT"}, {0, "S/PDIF"}, {2, "SMUX"}};

// The firmware versions a unit of the model reports until it is updated: its layout's.
using Versions = FirmwareVersions;
// Returned by value, so currentVersions can overwrite parts of its copy without touching the
// shared layout.
Versions defaultVersions(ZelmarModel model) { return layoutFor(model).firmware; }

// The texts of the version information read as the firmware updater shows the same versions: the
// main firmware (PSoC) and the hardware revision in the long form "%X.%X.%X", the FPGA and resource
// images in the short form, "%X" of the minor field alone.
std::string longVersionText(const uint8_t v[3]) {
    char buf[32];
    // Each field is printed in hexadecimal without padding: the bytes 1, 7, 2 read "1.7.2". The
    // longest text, "FF.FF.FF", fits the buffer easily.
    std::snprintf(buf, sizeof buf, "%X.%X.%X", v[0], v[1], v[2]);
    return buf;
}

std::string shortVersionText(const uint8_t v[3]) {
    char buf[8];
    // The bytes 0, 0x2C, 0 read "2C" here, where the long form would give "0.2C.0".
    std::snprintf(buf, sizeof buf, "%X", v[1]);
    return buf;
}

}  // namespace

// ---- Units --------------------------------------------------------------------------------------

static void populateUnit(EmulatedUnit& unit) {
    // The unit's model and serial must be set before this runs, because the layout, the names and
    // the device UID come from them. Keys written here are addresses inside the unit, without the
    // unit's top byte.
    const ModelLayout& l = unit.layout();
    const auto& info = cat::modelInfo(unit.model);
    TableWriter w{unit.properties};

    // Identity.
    w.fixed(cat::kModelUID, G, 0, EmulatedValue::text(std::string(info.modelUID)));
    w.fixed(cat::kObjectName, G, 0, EmulatedValue::text(std::string(l.unitName)));
    w.fixed(cat::kDeviceUID, G, 0, EmulatedValue::text("ZelmarUnit:" + std::string(info.updaterName) + ":" +
                                                         std::to_string(unit.serial)));
    w.fixed(cat::kManufacturer, G, 0, EmulatedValue::text("Zelmar"));
    w.fixed(cat::kUnitName, G, 0, EmulatedValue::text(std::string(l.unitName)));
    // Offline and identify can be written but are flagged out of the snapshot, because they tell
    // the unit's present state and are no setting to bring back.
    w.put(cat::kOffline, G, 0, EmulatedValue::u32(0), true, false);
    w.put(cat::kIdentify, G, 0, EmulatedValue::u32(0), true, false);
    w.put(cat::kAnalogToOpticalOut, G, 0, EmulatedValue::u32(0));
    w.put(cat::kDeviceSwitches, G, cat::kSpeakerSetElement, EmulatedValue::u32(1));

    // Main output mode and speaker outputs.
    std::vector<Choice> modes{{1, "Line"}, {2, "2 Speaker Sets"}, {3, "3 Speaker Sets"}};
    if (l.chorale) {
        modes.push_back({4, "5.1 Surround"});
        modes.push_back({5, "7.1 Surround"});
        modes.push_back({6, "9.1 Surround"});
        modes.push_back({7, "11.1 Surround"});
    }
    w.triple(cat::kMainOutMode, G, 1, 1, modes);

    // Optical formats.
    if (l.chorale) {
        // The larger interface has two optical inputs, at elements 1 and 2; the other models have
        // one input and one output, told apart by scope at the same element 1. All start at ID 1,
        // "ADAT", which agrees with the zero written to the S/PDIF flag of each digital input
        // below.
        w.triple(cat::kOpticalFormat, I, 1, 1, kOpticalFormats);
        w.triple(cat::kOpticalFormat, I, 2, 1, kOpticalFormats);
        for (uint32_t e = 0; e <= 4; ++e) w.put(cat::kFrontPanelButtonAssignment, G, e, EmulatedValue::u32(0));
    } else {
        w.triple(cat::kOpticalFormat, I, 1, 1, kOpticalFormats);
        w.triple(cat::kOpticalFormat, O, 1, 1, kOpticalFormats);
    }

    // Versions per firmware part, as 3 bytes (major, minor, build).
    const Versions v = defaultVersions(unit.model);
    auto putVersion = [&](cat::FirmwarePart part, const uint8_t bytes[3]) {
        // The element that holds a version depends on the model. currentVersions finds the bytes
        // again through the same lookup, so the two must keep using the same address.
        const auto el = cat::firmwareElements(unit.model, part).version;
        w.fixed(cat::kVersionInfo, G, el, EmulatedValue::bytes(Bytes(bytes, bytes + 3)));
    };
    putVersion(cat::FirmwarePart::MainHardware, v.hardware);
    putVersion(cat::FirmwarePart::MainPSoC, v.psoc);
    putVersion(cat::FirmwarePart::MainFPGA, v.fpga);
    putVersion(cat::FirmwarePart::MainResource, v.resource);

    // Input channels.
    // The second name (shown under a mixer strip's fader) starts as the channel's name; the
    // master's is the title of the main mix's master block.
    auto putInputCommon = [&](uint32_t el, const std::string& name, uint32_t module) {
        w.put(cat::kChannelName, I, el, EmulatedValue::text(name));
        w.put(cat::kBottomLabel, G, el, EmulatedValue::text(el == cat::kMasterInputElement ? "Mixer 1" : name));
        w.put(cat::kTrim, I, el, EmulatedValue::f64(0.0));
        // The range lies at the scope and element of the value it limits. pushToExtremes depends
        // on this when it looks up the range for a trim, gain or monitor level.
        w.fixed(cat::kTrimRange, I, el, EmulatedValue::range(-12.0, 12.0));
        // The callers pass 0 for analog channels, 1 for digital ones, and 255 for playback
        // channels and the master.
        w.fixed(cat::kModuleIndex, I, el, EmulatedValue::u32(module));
        w.put(cat::kMixerInputEnabled, G, el, EmulatedValue::u32(1));
        w.put(cat::kStereoLink, G, el, EmulatedValue::u32(0));
        w.put(cat::kSolo, G, el, EmulatedValue::u32(0));
        w.put(cat::kSoloSafe, G, el, EmulatedValue::u32(0));
    };
    // Each channel loop adds its elements here, and the mixer section below walks the finished
    // list. A channel left out would have its input settings but no fader, pan or mute in any mix.
    std::vector<uint32_t> mixerInputs;
    for (int ch = 1; ch <= l.analogInputs; ++ch) {
        const auto el = static_cast<uint32_t>(ch);
        // The mic preamps come first: with 4 analog inputs and 2 preamps, channels 1 and 2 are
        // "Mic" and channels 3 and 4 are "Line". Only the first kind gets gain, phantom power,
        // phase, filter, insert, group and soft limit.
        const bool micPre = ch <= l.micPres;
        w.fixed(cat::kChannelType, I, el, EmulatedValue::u32(cat::kChannelAnalog));
        std::string name = micPre ? numbered("Mic ", ch) : numbered("Line ", ch);
        // These two lie beyond the 8 preamps of that layout, so only their names change: they
        // still take the line branch below and answer no gain or phantom power.
        if (l.chorale && (ch == 9 || ch == 10)) name = ch == 9 ? "FP Mic L" : "FP Mic R";
        putInputCommon(el, name, 0);
        w.fixed(cat::kIsGuitarChannel, I, el, EmulatedValue::u32(1));
        if (micPre) {
            // The gain is stored as a whole number while its range is a pair of doubles, so code
            // that takes a value from the range has to convert it.
            w.put(cat::kInputGain, I, el, EmulatedValue::u32(20));
            w.fixed(cat::kInputGainRange, I, el, EmulatedValue::range(0.0, 64.0));
            w.put(cat::kPhantomPower, I, el, EmulatedValue::u32(0));
            w.put(cat::kPhaseInvert, I, el, EmulatedValue::u32(0));
            w.put(cat::kHighPassFilter, I, el, EmulatedValue::u32(0));
            w.put(cat::kInsertEnable, I, el, EmulatedValue::u32(0));
            w.put(cat::kGroup, I, el, EmulatedValue::u32(0));
            w.triple(cat::kSoftLimit, I, el, 0, kSoftLimitChoices);
            w.triple(cat::kReferenceLevel, I, el, 3, kMicTypes);
        } else {
            w.triple(cat::kReferenceLevel, I, el, 1, kLineLevels);
        }
        mixerInputs.push_back(el);
    }
    for (int k = 0; k < l.digitalInputs; ++k) {
        const auto el = static_cast<uint32_t>(l.firstDigitalInput() + k);
        w.fixed(cat::kChannelType, I, el, EmulatedValue::u32(cat::kChannelDigital));
        // The last two digital inputs are the S/PDIF pair. With 10 digital inputs, k from 0 to 7
        // gives "ADAT 1" to "ADAT 8", then 8 is "S/PDIF L" and 9 "S/PDIF R". Left and right follow
        // from k being even or odd, which needs an even number of digital inputs.
        const bool spdif = k >= l.digitalInputs - 2;
        putInputCommon(el, spdif ? (k % 2 ? "S/PDIF R" : "S/PDIF L") : numbered("ADAT ", k + 1), 1);
        w.triple(cat::kDigitalRefLevel, I, el, 0, kDigitalLevels);
        w.fixed(cat::kOpticalIsSPDIF, I, el, EmulatedValue::u32(0));
        mixerInputs.push_back(el);
    }
    for (int k = 0; k < l.playbackInputs; ++k) {
        const auto el = static_cast<uint32_t>(l.firstPlaybackInput() + k);
        w.fixed(cat::kChannelType, I, el, EmulatedValue::u32(cat::kChannelPlayback));
        putInputCommon(el, numbered("Playback ", k + 1), 255);
        mixerInputs.push_back(el);
    }
    // Blank padding channels (element 0) and the master input answer their trim range too.
    w.fixed(cat::kTrimRange, I, cat::kBlankChannelElement, EmulatedValue::range(-12.0, 12.0));
    // The master takes the same settings as any input and is added to the mixer list last. Both
    // steps must come before the mixer loop, or the mixes would have no master fader.
    putInputCommon(cat::kMasterInputElement, "Master", 255);
    mixerInputs.push_back(cat::kMasterInputElement);

    // Mixer: fader, pan and mute of every input in every mix, and the pre-fader switch of each mix.
    for (int m = 0; m < l.mixers; ++m) {
        const auto mix = static_cast<uint32_t>(m);
        w.put(cat::kMixPreFader, G, cat::mixElement(mix), EmulatedValue::u32(0));
        for (uint32_t ch : mixerInputs) {
            // Mix and channel are packed into one element, so each input has its own address in
            // each mix. A unit with 4 analog, 10 digital and 4 playback inputs has 19 with the
            // master, which makes 57 slots per mix besides the pre-fader switch.
            const uint32_t el = cat::mixerElement(mix, ch);
            // Only the first mix starts with its faders at 0; in the others each input, the master
            // included, starts at -60.
            w.put(cat::kMixerFader, G, el, EmulatedValue::f64(m == 0 ? 0.0 : -60.0));
            w.put(cat::kMixerPan, G, el, EmulatedValue::f64(0.0));
            w.put(cat::kMixerMute, G, el, EmulatedValue::u32(0));
        }
    }

    // Output channels: analog, then digital.
    const auto sources = sourceChoices(l);
    for (int ch = 1; ch <= l.lastOutput(); ++ch) {
        const auto el = static_cast<uint32_t>(ch);
        const bool analog = ch <= l.analogOutputs;
        w.fixed(cat::kChannelType, O, el, EmulatedValue::u32(analog ? cat::kChannelAnalog : cat::kChannelDigital));
        // Digital outputs are numbered from 1 again after the analog ones: with 4 analog outputs,
        // channel 5 is named "Digital 1".
        std::string name = analog ? (ch <= 2 ? (ch == 1 ? "Main L" : "Main R") : numbered("Line ", ch))
                                  : numbered("Digital ", ch - l.analogOutputs);
        w.put(cat::kChannelName, O, el, EmulatedValue::text(name));
        w.fixed(cat::kModuleIndex, O, el, EmulatedValue::u32(analog ? 0 : 1));
        // Analog outputs (and the larger interface's first digital pair) carry an output block.
        const bool block = analog || (l.chorale && (ch == 13 || ch == 14));
        // Outputs without this block answer only their type, name and module here, so code that
        // reads a trim must expect it to be missing on most digital outputs.
        if (block) {
            w.put(cat::kTrim, O, el, EmulatedValue::f64(0.0));
            w.fixed(cat::kTrimRange, O, el, EmulatedValue::range(-64.0, 0.0));
            // On the larger interface, outputs 1 and 2 keep the plain line levels and the rest add
            // unity gain. The starting ID 1 is "+4dBu" in both lists.
            if (l.chorale && ch >= 3) {
                w.put(cat::kUnityGain, O, el, EmulatedValue::u32(0));
                w.triple(cat::kReferenceLevel, O, el, 1, kUnityLevels);
            } else {
                w.triple(cat::kReferenceLevel, O, el, 1, kLineLevels);
            }
        }
        // A source belongs to a pair of outputs and is written once, at the odd channel. Channel 3
        // gives index 1, so outputs 3-4 start on "Playback 3-4". The remainder keeps the index
        // inside the list if there are ever more pairs than sources.
        if (ch % 2 == 1) {
            const uint32_t pair = cat::outputPairElement(el);
            w.triple(cat::kSource, O, pair, sources[static_cast<size_t>((ch - 1) / 2) % sources.size()].id, sources);
        }
    }
    // The larger interface keeps its main and alternate levels at element 0.
    if (l.chorale) w.triple(cat::kReferenceLevel, O, 0, 1, kLineLevels);

    // Monitors: Main, HP1 and (when the model has it) HP2; sources at their destinations.
    std::vector<std::pair<uint32_t, uint32_t>> monitors{{cat::kMonitorMain, cat::kDestinationMain},
                                                        {cat::kMonitorHP1, cat::kDestinationHP1}};
    if (l.hasHP2) monitors.push_back({cat::kMonitorHP2, cat::kDestinationHP2});
    // One monitor uses two addresses: its level and switches lie at the monitor element in the
    // global scope, its source at the destination element in the output scope. The pairs above
    // keep the two together.
    for (auto [el, dest] : monitors) {
        // The level is stored as a positive distance below zero, while the range is signed: 20
        // stands for -20 within -64 to 0.
        w.put(cat::kMonitorLevel, G, el, EmulatedValue::u32(20));
        w.fixed(cat::kMonitorRange, G, el, EmulatedValue::range(-64.0, 0.0));
        w.put(cat::kMonitorMute, G, el, EmulatedValue::u32(0));
        w.put(cat::kMonitorDim, G, el, EmulatedValue::u32(0));
        w.put(cat::kMonitorSum, G, el, EmulatedValue::u32(0));
        w.triple(cat::kSource, O, dest, sources.front().id, sources);
    }
    if (l.hasAltOutput) w.triple(cat::kSource, O, cat::kDestinationAlt, sources.front().id, sources);
}

// The versions a unit reports now: those of its version properties (an update changes them), the
// model's defaults where one is missing.
static Versions currentVersions(const EmulatedUnit& unit) {
    Versions v = defaultVersions(unit.model);
    auto take = [&](cat::FirmwarePart part, uint8_t out[3]) {
        auto it = unit.properties.find({cat::kVersionInfo, G, cat::firmwareElements(unit.model, part).version});
        // A missing property, or one shorter than 3 bytes, leaves the model's default for that
        // part, so the version tree always has a text for every part.
        if (it == unit.properties.end() || it->second.value.rawBytes().size() < 3) return;
        std::copy_n(it->second.value.rawBytes().begin(), 3, out);
    };
    take(cat::FirmwarePart::MainHardware, v.hardware);
    take(cat::FirmwarePart::MainPSoC, v.psoc);
    take(cat::FirmwarePart::MainFPGA, v.fpga);
    take(cat::FirmwarePart::MainResource, v.resource);
    return v;
}

static EmulatedValue versionTree(const EmulatedObject& device) {
    bool mismatch = false;
    // One mismatched unit marks the whole system. Unlisted units count as well, and they also get
    // a node in the tree, because neither loop looks at the listed flag.
    for (const auto& u : device.units) mismatch = mismatch || u->firmwareMismatch;
    PlistArray unitNodes;
    bool haveName = false;
    std::string systemName;
    for (const auto& u : device.units) {
        const Versions v = currentVersions(*u);
        PlistDictionary info{{"Main Firmware version", longVersionText(v.psoc)},
                             {"FPGA Firmware version", shortVersionText(v.fpga)},
                             {"Hardware Rev", longVersionText(v.hardware)},
                             {"UID", "ZelmarUnit:" + std::to_string(u->serial)}};
        PlistArray modules{PlistValue(PlistDictionary{
            {"name", "Main I/O"},
            {"info", PlistDictionary{{"Firmware version", shortVersionText(v.resource)}, {"UID", "M0"}}}})};
        unitNodes.push_back(PlistDictionary{{"name", std::string(u->layout().unitName)}, {"info", info}, {"Children", modules}});
        // The system is named after its first unit. Without units the name stays empty and the
        // list of unit nodes is empty too.
        if (!haveName) systemName = std::string(cat::modelInfo(u->model).displayName), haveName = true;
    }
    // The flag is stored the other way round from the unit's own: 1 means that no unit mismatches.
    PlistDictionary units{{"name", "Units"},
                          {"firmwareMatchesInstalledSoftwareFacet", mismatch ? 0 : 1},
                          {"firmwareUpdaterBundleID", std::string(cat::kFirmwareUpdaterBundleID)},
                          {"Children", unitNodes}};
    PlistDictionary plugIn{{"name", "Audio Server Plug-In"}, {"info", PlistDictionary{{"version", "2.4.1"}}}};
    PlistDictionary root{{"name", systemName}, {"Children", PlistArray{PlistValue(plugIn), PlistValue(units)}}};
    // The property is an array even though it has a single root, so a reader takes the first
    // element before looking for names and children.
    return EmulatedValue::array(PlistArray{PlistValue(root)});
}

// ---- Devices and streams ------------------------------------------------------------------------

static AudioStreamBasicDescription pcmFormat(double rate, uint32_t channels) {
    AudioStreamBasicDescription f;
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    // Interleaved 32-bit floats take 4 bytes per channel, and uncompressed audio has one frame per
    // packet, so both sizes are equal: 8 bytes for 2 channels.
    f.mBytesPerPacket = 4 * channels;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4 * channels;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

static void populateStandardDevice(TableWriter& w, const std::string& name, const std::string& maker,
                                   const std::string& uid, const std::string& modelUID, uint32_t transport,
                                   uint32_t inputChannels, uint32_t outputChannels) {
    w.fixed(cat::kClass, G, 0, EmulatedValue::u32(cat::kClassDevice));
    w.fixed(cat::kModelUID, G, 0, EmulatedValue::text(modelUID));
    w.fixed(cat::kObjectName, G, 0, EmulatedValue::text(name));
    w.fixed(cat::kManufacturer, G, 0, EmulatedValue::text(maker));
    w.fixed(cat::kDeviceUID, G, 0, EmulatedValue::text(uid));
    w.fixed(cat::kTransportType, G, 0, EmulatedValue::u32(transport));
    // The streams are created with the same 48000, and the rate is one of those listed next. A
    // different starting rate would need all three places changed.
    w.put(cat::kNominalSampleRate, G, 0, EmulatedValue::f64(48000.0), true, false);
    w.fixed(cat::kAvailableNominalSampleRates, G, 0,
            EmulatedValue::ranges({{44100, 44100}, {48000, 48000}, {88200, 88200}, {96000, 96000}}));
    for (uint32_t scope : {I, O}) {
        w.fixed(cat::kSafetyOffset, scope, 0, EmulatedValue::u32(32));
        const uint32_t channels = scope == I ? inputChannels : outputChannels;
        // A buffer list of one buffer: number of buffers, then channels, byte size and data pointer.
        Bytes layout(24, 0);
        const uint32_t one = 1;
        std::memcpy(layout.data(), &one, 4);
        // The channel count goes to offset 8 because the buffer holds an 8-byte pointer, which
        // aligns it past 4 bytes of padding. With the byte size at 12 and the pointer at 16, both
        // left zero, the list is 24 bytes long.
        std::memcpy(layout.data() + 8, &channels, 4);
        w.fixed(cat::kStreamConfiguration, scope, 0, EmulatedValue::bytes(std::move(layout)));
    }
    w.put(cat::kBufferFrameSize, G, 0, EmulatedValue::u32(512), true, false);
    Bytes cname(name.begin(), name.end());
    // The value is a C string held as raw bytes, so the terminator has to be part of it: a name of
    // 5 characters is stored as 6 bytes.
    cname.push_back(0);
    w.fixed(cat::kDeviceNameCString, G, 0, EmulatedValue::bytes(std::move(cname)));
}

static std::unique_ptr<EmulatedObject> makeStream(AudioObjectID id, AudioObjectID owner, bool input,
                                                  uint32_t startingChannel, uint32_t terminal, uint32_t channels) {
    // Only builds the stream. The caller has to put it into the object map and list its ID in the
    // owning device.
    auto s = std::make_unique<EmulatedObject>();
    s->id = id;
    s->kind = ObjectKind::Stream;
    s->classID = cat::kClassStream;
    s->ownerID = owner;
    TableWriter w{s->properties};
    w.fixed(cat::kClass, G, 0, EmulatedValue::u32(cat::kClassStream));
    w.fixed(cat::kStreamDirection, G, 0, EmulatedValue::u32(input ? 1 : 0));
    w.fixed(cat::kStreamTerminalType, G, 0, EmulatedValue::u32(terminal));
    w.fixed(cat::kStreamStartingChannel, G, 0, EmulatedValue::u32(startingChannel));
    // Physical and virtual format are the same, so the stream shows no conversion between hardware
    // and client.
    w.fixed(cat::kStreamPhysicalFormat, G, 0, EmulatedValue::streamFormat(pcmFormat(48000, channels)));
    w.fixed(cat::kStreamVirtualFormat, G, 0, EmulatedValue::streamFormat(pcmFormat(48000, channels)));
    return s;
}

static std::unique_ptr<EmulatedObject> makeDevice(AudioObjectID id, ObjectKind kind) {
    // The device comes back with an empty property table and outside the object map; the caller
    // fills the one and then adds it to the other.
    auto device = std::make_unique<EmulatedObject>();
    device->id = id;
    device->kind = kind;
    device->classID = cat::kClassDevice;
    device->ownerID = Emulator::kSystemObjectID;
    return device;
}

// Unit i of a system has top byte i + 1, or the lowest one free after a unit was forgotten (never 0,
// which would address the device itself); the low bytes keep unit IDs apart from object IDs.
static std::shared_ptr<EmulatedUnit> makeUnit(const EmulatedObject& device, ZelmarModel model, uint32_t serial) {
    auto u = std::make_shared<EmulatedUnit>();
    u->model = model;
    u->parentID = device.id;
    u->serial = serial;
    uint32_t top = 1;
    for (bool taken = true; taken; ) {
        taken = false;
        // The search starts over with the next number whenever a unit already has the current one.
        // With top bytes 1 and 3 in use, 1 is taken and 2 is free, so the new unit gets 2.
        for (const auto& other : device.units) taken = taken || (other->unitID >> 24) == top;
        if (taken) ++top;
    }
    // A unit with top byte 2 and serial 5 gets 0x02555505. Only the low byte of the serial goes
    // in, so within a device it is the top byte that keeps the IDs apart.
    u->unitID = (top << 24) | 0x00555500u | (serial & 0xFF);
    populateUnit(*u);
    return u;
}

AudioObjectID Emulator::addSystem(const std::vector<ZelmarModel>& models) {
    std::lock_guard lock(mutex_);
    auto device = makeDevice(nextObjectID_++, ObjectKind::SystemDevice);
    const AudioObjectID id = device->id;
    for (const auto& info : cat::kCustomSelectors) device->customSelectors.push_back(info.selector);

    // Stays null when no models are given; the device is then named "Zelmar System" and has 2
    // inputs and 2 outputs.
    const ModelLayout* first = nullptr;
    for (ZelmarModel model : models) {
        // Units are added one by one because makeUnit looks at those already in the list to find a
        // free top byte.
        device->units.push_back(makeUnit(*device, model, allocateSerial()));
        if (!first) first = &device->units.back()->layout();
    }

    TableWriter w{device->properties};
    const std::string name = first ? std::string(cat::modelInfo(first->model).displayName) : "Zelmar System";
    // Playback inputs are not counted, so a unit with 4 analog, 10 digital and 4 playback inputs
    // gives the device 14 input channels.
    const uint32_t inputs = first ? static_cast<uint32_t>(first->analogInputs + first->digitalInputs) : 2;
    const uint32_t outputs = first ? static_cast<uint32_t>(first->lastOutput()) : 2;
    populateStandardDevice(w, name, "Zelmar", "ZelmarSystem:" + std::to_string(id), std::string(cat::kSystemDeviceModelUID),
                           fourCC("thun"), inputs, outputs);
    w.put(cat::kClockSource, G, 0, EmulatedValue::u32(1), true, false);
    // The choices have to follow the put(), which stores an empty list. A triple() would do both
    // at once, but would also flag the clock source for the snapshot.
    device->properties[{cat::kClockSource, G, 0}].choices = {{1, "Internal"}, {2, "Word Clock"}, {3, "S/PDIF"}, {4, "ADAT"}};

    w.put(cat::kOffline, G, 0, EmulatedValue::u32(0), false, false);
    w.fixed(cat::kSystemStatusText, G, 0, EmulatedValue::text("Ready"));
    w.put(cat::kAutoLaunch, G, 0, EmulatedValue::u32(1), true, false);
    w.put(cat::kSnapshotDirty, G, 0, EmulatedValue::u32(0), false, false);
    // The tree is built from the units, so this has to come after the loop that makes them.
    w.fixed(cat::kVersionInfo, G, 0, versionTree(*device));
    w.put(cat::kRemoteAssigned, G, 0, EmulatedValue::u32(0), true, false);
    w.put(cat::kClearPeakOverMeters, G, 0, EmulatedValue::u32(0), true, false);
    w.put(cat::kPeakHoldMode, G, 0, EmulatedValue::u32(1));
    w.put(cat::kOverHoldMode, G, 0, EmulatedValue::u32(1));
    w.put(cat::kDeviceSwitches, G, cat::kTalkBackElement, EmulatedValue::u32(0), true, false);
    w.put(cat::kDeviceSwitches, G, cat::kControlFocusElement, EmulatedValue::u32(cat::kNoControlFocus), true, false);
    w.put(cat::kDeviceSwitches, G, cat::kRemoteReferenceElement, EmulatedValue::u32(0));
    for (uint32_t e = 0; e < cat::kRemoteAssignmentCount; ++e)
        w.put(cat::kRemoteButtonAssignment, G, e, EmulatedValue::u32(e == 8 ? 2 : 0));
    // The two function lists are read-only: they are there for the choices they offer, and their
    // own selection stays at 0.
    w.triple(cat::kRemoteButtonFunction, G, 0, 0, remoteFunctionChoices(), false);
    w.triple(cat::kFrontPanelButtonFunction, G, 0, 0, frontPanelFunctionChoices(), false);
    // There is nothing to choose until the talkback devices are published; the selected 0 names no
    // choice before that.
    w.triple(cat::kTalkBackSource, G, 0, 0, {}, true);
    {
        std::vector<Choice> pairs;
        // There is at least one pair and at most eight: 14 outputs give 7, 30 outputs would give
        // 15 and stop at 8, and a single output still gives "Playback 1-2".
        for (uint32_t k = 0; k < std::max<uint32_t>(1, outputs / 2) && k < 8; ++k)
            pairs.push_back({k, "Playback " + std::to_string(2 * k + 1) + "-" + std::to_string(2 * k + 2)});
        w.triple(cat::kTalkBackDestination, G, 0, 0, pairs);
    }
    // "HP2" is offered on every system, whether or not its units have a second headphone output.
    w.triple(cat::kKeyboardVolumeControls, G, 0, 1, {{1, "Main out"}, {2, "HP1"}, {3, "HP2"}, {0, "None"}});
    w.put(cat::kPopupEnabled, G, 0, EmulatedValue::u32(1), false, false);
    w.fixed(cat::kDriverDialogBox, G, 0, EmulatedValue::dictionary({}));
    w.put(cat::kTalkBackConfiguration, G, 0, EmulatedValue::dictionary({{"devices", PlistArray{}}}), true, false);
    w.put(cat::kSnapshot, G, 0, EmulatedValue::dictionary({}), true, false);
    w.put(cat::kSnapshot, G, 1, EmulatedValue::dictionary({}), true, false);

    // Streams: one input stream starting at channel 1, one output stream.
    const AudioObjectID in = nextObjectID_++, out = nextObjectID_++;
    // The streams enter the map before the device that lists them, so no device ever names a
    // stream that cannot be found.
    objects_[in] = makeStream(in, id, true, 1, fourCC("line"), inputs);
    objects_[out] = makeStream(out, id, false, 1, fourCC("line"), outputs);
    device->streams = {in, out};
    w.fixed(cat::kStreams, I, 0, EmulatedValue::list({in}));
    w.fixed(cat::kStreams, O, 0, EmulatedValue::list({out}));
    w.fixed(cat::kStreams, G, 0, EmulatedValue::list({in, out}));

    // Taken before the pointer is moved into the map. The move leaves the object where it is, so
    // this reference and the table writer stay valid.
    EmulatedObject& ref = *device;
    objects_[id] = std::move(device);
    rebuildMasterChoices(ref);
    // Announced last, so a listener that reads the owned objects on this notice finds the device
    // complete, with its streams and master choices.
    notify(kSystemObjectID, AudioObjectPropertyAddress{cat::kOwnedObjects, G, 0});
    return id;
}

uint32_t Emulator::addUnit(AudioObjectID deviceID, ZelmarModel model) {
    std::lock_guard lock(mutex_);
    auto* device = object(deviceID);
    // Failure is answered with 0, which cannot be a unit ID because the top byte starts at 1. The
    // limit of 254 leaves makeUnit a free value within one byte.
    if (!device || device->kind != ObjectKind::SystemDevice || device->units.size() >= 254) return 0;
    device->units.push_back(makeUnit(*device, model, allocateSerial()));
    const uint32_t id = device->units.back()->unitID;
    // The version tree has to be rebuilt after the unit was added and before the list is
    // announced, or a client that reacts to the notice would read versions without the new unit.
    device->properties[{cat::kVersionInfo, G, 0}].value = versionTree(*device);
    announceUnitList(*device);
    return id;
}

AudioObjectID Emulator::addOtherDevice(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto device = makeDevice(nextObjectID_++, ObjectKind::OtherDevice);
    const AudioObjectID id = device->id;
    TableWriter w{device->properties};
    populateStandardDevice(w, name, "Other Audio Works", "OtherAudio:" + std::to_string(id), "OtherAudio:USBMic1",
                           fourCC("usb "), 2, 2);
    const AudioObjectID in = nextObjectID_++;
    objects_[in] = makeStream(in, id, true, 1, fourCC("mic "), 2);
    device->streams = {in};
    w.fixed(cat::kStreams, I, 0, EmulatedValue::list({in}));
    // The output scope answers an empty list, so a query there succeeds and finds no streams,
    // where a missing slot would have no value to give.
    w.fixed(cat::kStreams, O, 0, EmulatedValue::list({}));
    w.fixed(cat::kStreams, G, 0, EmulatedValue::list({in}));
    objects_[id] = std::move(device);
    notify(kSystemObjectID, AudioObjectPropertyAddress{cat::kOwnedObjects, G, 0});
    return id;
}

void Emulator::publishTalkbackDevices() {
    PlistArray entries;
    std::vector<AudioObjectID> systems;
    {
        // The entries are gathered under the lock, in an inner block that releases it before the
        // writes below. Those work on the copied list of system IDs.
        std::lock_guard lock(mutex_);
        systems = systemDevices();
        std::vector<AudioObjectID> inputDevices = systems;
        for (auto id : otherDevices()) inputDevices.push_back(id);
        for (auto id : inputDevices) {
            auto* device = object(id);
            if (!device) continue;
            PlistDictionary entry;
            // Answers nothing when the property is missing or is not text, and the entry then goes
            // without that key rather than with an empty text.
            auto text = [&](uint32_t selector) -> std::optional<std::string> {
                auto it = device->properties.find({selector, G, 0});
                if (it == device->properties.end() || !it->second.value.asText()) return std::nullopt;
                return *it->second.value.asText();
            };
            if (auto name = text(cat::kObjectName)) {
                // A system with at least one of the larger units is listed under its front panel
                // mic's name instead of its own. Devices of another maker have no units and keep
                // theirs.
                bool chorale = false;
                for (const auto& u : device->units) chorale = chorale || layoutFor(u->model).chorale;
                entry["name"] = PlistValue(chorale ? std::string("Chorale FP Mic") : *name);
            }
            if (auto uid = text(cat::kDeviceUID)) entry["deviceUID"] = PlistValue(*uid);
            if (auto model = text(cat::kModelUID)) entry["modelUID"] = PlistValue(*model);
            if (auto maker = text(cat::kManufacturer)) entry["manufName"] = PlistValue(*maker);
            entries.push_back(PlistValue(std::move(entry)));
        }
    }
    const PlistValue configuration(PlistDictionary{{"devices", PlistValue(std::move(entries))}});
    // The helper's write: the dictionary as an XML property list inside the custom envelope.
    const auto serialized = makePlistEnvelope(configuration);
    // The payload points into the serialized envelope, which therefore has to live until the loop
    // ends. If serializing fails, no system is written.
    const PlistValue* payload = serialized ? envelopePayload(*serialized) : nullptr;
    if (!payload) return;
    for (auto id : systems) {
        // What is passed is the address of the reference, with the size of a reference, as for any
        // property handed over by reference. Each system gets an envelope of its own.
        PlistRef envelope = makeEnvelopeRef(*payload);
        const AudioObjectPropertyAddress address{cat::kTalkBackConfiguration, G, 0};
        setPropertyData(id, address, 0, nullptr, kReferenceDataSize, &envelope);
    }
}

bool Emulator::setFirmwareMismatch(AudioObjectID deviceID, bool mismatch) {
    {
        std::lock_guard lock(mutex_);
        auto* device = object(deviceID);
        if (!device || device->kind != ObjectKind::SystemDevice) return false;
        // Every unit of the system is set to the same state. The tree and the notice are left to
        // versionsChanged, which runs after the lock is released and looks the device up again.
        for (const auto& u : device->units) u->firmwareMismatch = mismatch;
    }
    return versionsChanged(deviceID);
}

bool Emulator::versionsChanged(AudioObjectID deviceID) {
    {
        std::lock_guard lock(mutex_);
        auto* device = object(deviceID);
        if (!device || device->kind != ObjectKind::SystemDevice) return false;
        device->properties[{cat::kVersionInfo, G, 0}].value = versionTree(*device);
    }
    // The notice goes out after the lock taken here is released and the new tree is stored, so a
    // listener that reads it at once gets the new versions.
    notify(deviceID, AudioObjectPropertyAddress{cat::kVersionInfo, G, 0});
    return true;
}

// The master-unit selection lists one ID per listed unit, in unit order; a one-unit system has none.
void Emulator::rebuildMasterChoices(EmulatedObject& device) {
    const auto key = PropertyKey{cat::kMasterDevice, G, 0};
    std::vector<Choice> choices;
    int position = 0;
    const auto listed = device.listedUnitIDs();
    for (const auto& u : device.units) {
        if (!u->listed) continue;
        // The first listed unit is "A"; from the 26th on they all read "Z", which keeps the label
        // a letter. The ID still tells them apart.
        const char letter = static_cast<char>('A' + std::min(position, 25));
        // IDs are positions from 1 among the listed units, not unit IDs, so they move up when an
        // earlier unit leaves the list.
        choices.push_back({static_cast<uint32_t>(position + 1),
                           std::string(1, letter) + " " + std::string(cat::modelInfo(u->model).displayName)});
        ++position;
    }
    // Fewer than two units leave nothing to choose: the selection goes, and its listeners hear
    // it (their reads now fail), as they hear every other change to what it offers.
    if (listed.size() < 2) {
        // Only a selection that was really there is announced as gone, so a system that never had
        // a second unit sends nothing.
        if (device.properties.erase(key) > 0)
            notify(device.id, {{cat::kMasterDevice, G, 0}, {cat::kMasterDeviceIDs, G, 0}, {cat::kMasterDeviceNames, G, 0}});
        return;
    }
    auto& slot = device.properties[key];
    // An empty list marks a slot that was just created by the lookup above. This has to be read
    // before the new choices are stored, which would hide it.
    const bool fresh = slot.choices.empty();
    slot.settable = true;
    slot.snapshot = true;
    slot.choices = choices;
    auto current = slot.value.asUInt32();
    std::vector<AudioObjectPropertyAddress> changed{{cat::kMasterDeviceIDs, G, 0}, {cat::kMasterDeviceNames, G, 0}};
    // A selection that comes back (a second unit again) or whose choice is no longer offered (it
    // falls back to the first unit) changed too.
    if (fresh || !current || *current > choices.size() || *current == 0) {
        if (fresh || current != 1u) changed.push_back({cat::kMasterDevice, G, 0});
        // With two units left, a selection of 3 falls back to 1, while a selection of 2 is kept
        // and only the IDs and names are announced.
        slot.value = EmulatedValue::u32(1);
    }
    notify(device.id, changed);
}

namespace {

// The texts of a unit at their longest: each channel named with as many characters as a name
// field takes, gains at the top of their range, trims and monitor levels at the bottom of theirs
// (a minus sign and the most digits).
void pushToExtremes(PropertyTable& table) {
    auto rangeOf = [&](uint32_t selector, const PropertyKey& key) -> std::optional<std::pair<double, double>> {
        auto it = table.find({selector, key.scope, key.element});
        return it == table.end() ? std::nullopt : it->second.value.asRange();
    };
    // Only values of existing slots change, and none is added, so the loop can go on over the
    // table. A setting without a range keeps its value, and no notice is sent.
    for (auto& [key, slot] : table) {
        if (key.selector == cat::kChannelName) {
            slot.value = EmulatedValue::text((key.scope == I ? "Overhead Condenser " : "Control Room Monitor ") +
                                             std::to_string(key.element));
        } else if (key.selector == cat::kInputGain) {
            if (auto r = rangeOf(cat::kInputGainRange, key)) slot.value = EmulatedValue::u32(static_cast<uint32_t>(r->second));
        } else if (key.selector == cat::kTrim) {
            // The lower end depends on the channel: -12 for an input trim, -64 for an output trim.
            if (auto r = rangeOf(cat::kTrimRange, key)) slot.value = EmulatedValue::f64(r->first);
        } else if (key.selector == cat::kMonitorLevel) {
            // Levels are stored as a distance below zero, so the lower end -64 becomes 64.
            if (auto r = rangeOf(cat::kMonitorRange, key)) slot.value = EmulatedValue::u32(static_cast<uint32_t>(-r->first));
        }
    }
}

}  // namespace

std::shared_ptr<Emulator> Emulator::create(const Scenario& scenario, DispatchQueue& queue, bool install,
                                           AudioHardware& hardware) {
    auto emulator = std::make_shared<Emulator>(queue, hardware);
    // The handlers come before the tree, because publishing the talkback devices below already
    // goes through setPropertyData and needs the behaviour behind it.
    registerAllHandlers(*emulator);
    for (const auto& system : scenario.systems) emulator->addSystem(system);
    if (scenario.otherMakerDevice) emulator->addOtherDevice("USB Microphone");
    // Only the first system gets the mismatch; any further ones keep matching firmware.
    if (scenario.firmwareMismatch)
        if (auto devices = emulator->systemDevices(); !devices.empty()) emulator->setFirmwareMismatch(devices.front(), true);
    if (scenario.talkbackSourcesPublished) emulator->publishTalkbackDevices();
    if (scenario.offlineUnit)
        if (auto devices = emulator->systemDevices(); !devices.empty()) {
            // The scenario gives a position in the list of units, not a unit ID: 1 is the second
            // unit. A position past the end is ignored.
            const auto units = emulator->unitIDs(devices.front());
            if (*scenario.offlineUnit < units.size()) emulator->setUnitOffline(units[*scenario.offlineUnit], true);
        }
    if (scenario.extremes)
        for (auto device : emulator->systemDevices()) {
            if (auto* object = emulator->object(device)) pushToExtremes(object->properties);
            for (uint32_t id : emulator->unitIDs(device))
                if (auto unit = emulator->unit(id)) pushToExtremes(unit->properties);
        }
    // Defaults point at the first system device (at the other maker's device when the scenario
    // asks for it), or the other device when there is no system.
    AudioObjectID defaultDevice = 0;
    auto devices = emulator->systemDevices();
    auto others = emulator->otherDevices();
    // The other maker's device is taken only when it is asked for and present, so asking for it
    // without having one still gives the first system. With no device at all the default stays 0.
    if (!devices.empty() && !(scenario.defaultsOnOtherDevice && !others.empty())) defaultDevice = devices.front();
    else if (!others.empty()) defaultDevice = others.front();
    {
        auto* system = emulator->object(kSystemObjectID);
        TableWriter w{system->properties};
        w.fixed(cat::kClass, G, 0, EmulatedValue::u32(cat::kClassSystemObject));
        w.put(cat::kDefaultInputDevice, G, 0, EmulatedValue::u32(defaultDevice), true, false);
        w.put(cat::kDefaultOutputDevice, G, 0, EmulatedValue::u32(defaultDevice), true, false);
        auto* plugIn = emulator->object(kPlugInObjectID);
        TableWriter{plugIn->properties}.fixed(cat::kClass, G, 0, EmulatedValue::u32(cat::kClassPlugIn));
    }
    // Building may itself have been logged, so the log is emptied here and a test finds only the
    // calls made after this point.
    emulator->log().clear();
    // Installed last, so no client can reach the tree before the defaults and the scenario's
    // changes are in place.
    if (install) hardware.setBackend(emulator);
    return emulator;
}

}  // namespace zelmar::emulator
