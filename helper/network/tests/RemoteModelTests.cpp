/*
 * Checks how the channel, monitor and device models turn into JSON and back, and how their setters
 * bound what they store. Three builders fill in nearly complete models, so that a round trip
 * compares real values and the key lists pin down both names and order. Later tests feed
 * handwritten dictionaries to fromJSON and separate the faults that reject a whole record from
 * those that leave one field absent or at its default. The last ones cover replacing a channel by
 * mix index, copying between channels, and arithmetic on degenerate ranges. Each test builds its
 * own models, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "helper/network/JSONPlist.h"
#include "helper/network/RemoteDeviceModel.h"

using namespace zelmar::network;

namespace {

JSON parse(const char* text) { return JSON::parse(text); }

// Keeps the order of iteration, so a comparison fails on a moved key as well as on a missing or
// extra one. The expected lists are not alphabetical, which means JSON has to be a type that
// preserves insertion order.
std::vector<std::string> keysOf(const JSON& j) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    return keys;
}

// Element and mixIndex differ on purpose: swapping the two in either direction of the conversion
// would break the comparison. The meter fields stay at their defaults because toJSON writes no key
// for them, and a round trip would lose any other value.
RemoteChannelModel fullChannel() {
    RemoteChannelModel c;
    c.element = 9;
    c.mixIndex = 4;
    c.name = "Mic 1";
    c.isInput = true;
    c.offline = false;
    c.hardwareType = RemoteHardwareChannelType::isBlank;
    c.analogInputType = RemoteAnalogInputType::isInstrument;
    c.inputTypeIndex = 1;
    c.inputTypeChoices = std::vector<std::string>{"Mic", "Line"};
    c.lineLevel = false;
    c.gain = 0.5;
    c.rawgain = 32.0;
    c.phaseInvert = true;
    c.phantomPower = false;
    c.softLimit = true;
    c.group = false;
    c.highPassFilter = true;
    c.insertEnable = false;
    return c;
}

// The value -16 and the normalized 0.75 are the pair setLevel gives for an attenuation of 16.
RemoteMonitorModel fullMonitor() {
    RemoteMonitorModel m;
    m.value = -16.0;
    m.normalizedValue = 0.75;
    m.mute = false;
    m.dim = true;
    m.sumToMono = false;
    m.isHeadphone = true;
    m.sourceIndex = 2;
    m.sourceChoices = std::vector<std::string>{"Mix 1", "Mix 2", "Mix 3"};
    m.subdeviceIndex = 0;
    m.itemIndex = 1;
    m.monitorType = RemoteMonitorType::HP2;
    m.offline = false;
    return m;
}

RemoteDeviceModel fullDevice() {
    RemoteDeviceModel d;
    d.deviceId = "ZelmarThunderboltDevice:FacetC2";
    d.name = "Facet C";
    d.modelType = RemoteDeviceModelType::FacetC;
    d.manufName = "Zelmar";
    d.talkbackOn = false;
    d.inputChannels = std::vector<RemoteChannelModel>{fullChannel()};
    d.mainOutMode = RemoteMainOutMode::ThreeSpeaker;
    d.speakerSet = RemoteSpeakerSet::mainAlt1;
    d.mainOuts = std::vector<RemoteMonitorModel>{fullMonitor()};
    // An empty list is not the same as no list: its key is still written, and it has to come back
    // as present but empty. The second monitor of hp2Outs below covers a record whose optional
    // fields are all unset.
    d.hp1Outs = std::vector<RemoteMonitorModel>{};
    d.hp2Outs = std::vector<RemoteMonitorModel>{fullMonitor(), RemoteMonitorModel{}};
    d.altOuts = std::vector<RemoteMonitorModel>{};
    return d;
}

}  // namespace

TEST(RemoteModels, EachModelGoesToJSONAndBackWithTheExactKeys) {
    const RemoteChannelModel channel = fullChannel();
    const JSON cj = channel.toJSON();
    EXPECT_EQ(keysOf(cj), (std::vector<std::string>{"element", "name", "isInput", "offline", "mixIndex", "lineLevel",
                                                    "hardwareType", "analogInputType", "gain", "rawgain", "phaseInvert",
                                                    "phantomPower", "softLimit", "group", "highPassFilter",
                                                    "insertEnable", "inputTypeIndex", "inputTypeChoices"}));
    // Enumerations travel as their raw numbers, so these values are part of the wire format and
    // renumbering an enumerator would break it.
    EXPECT_EQ(cj["hardwareType"], 4);
    EXPECT_EQ(cj["analogInputType"], 2);
    // The number kind matters as well as the value, since fromJSON turns down an element such as
    // 1.5.
    EXPECT_TRUE(cj["gain"].is_number_float());
    EXPECT_TRUE(cj["element"].is_number_integer());
    // fromJSON gives an optional; comparing it directly with the model also fails when decoding
    // gives nothing.
    EXPECT_EQ(RemoteChannelModel::fromJSON(cj), channel);

    const RemoteMonitorModel monitor = fullMonitor();
    const JSON mj = monitor.toJSON();
    EXPECT_EQ(keysOf(mj), (std::vector<std::string>{"value", "normalizedValue", "mute", "dim", "sumToMono",
                                                    "isHeadphone", "sourceIndex", "sourceChoices", "subdeviceIndex",
                                                    "itemIndex", "monitorType", "offline"}));
    EXPECT_EQ(RemoteMonitorModel::fromJSON(mj), monitor);
    // Unset optionals are left out and not written as null. The monitor type has a default and is
    // not optional, so its key remains.
    EXPECT_EQ(keysOf(RemoteMonitorModel{}.toJSON()), std::vector<std::string>{"monitorType"});

    const RemoteDeviceModel device = fullDevice();
    const JSON full = device.toJSON();
    EXPECT_EQ(keysOf(full), (std::vector<std::string>{"id", "name", "modelType", "manufName", "talkbackOn",
                                                      "inputChannels", "mainOuts", "hp1Outs", "hp2Outs", "altOuts",
                                                      "mainOutMode", "speakerSet"}));
    EXPECT_EQ(full["speakerSet"], 3);
    EXPECT_EQ(full["mainOutMode"], 3);
    EXPECT_EQ(RemoteDeviceModel::fromJSON(full), device);
    // Through the property-list form the dictionaries travel in, and back.
    EXPECT_EQ(RemoteDeviceModel::fromJSON(*jsonFromPlist(plistFromJSON(full))), device);

    // Passing true asks for the update form, which drops the channel list even though this device
    // has one: twelve keys less inputChannels makes eleven.
    const JSON update = device.toJSON(true);
    EXPECT_FALSE(update.contains("inputChannels"));
    EXPECT_EQ(update.size(), 11u);
}

TEST(RemoteModels, ADefaultDeviceAndAMinimalDictionary) {
    // The id and name are written even when empty, and the three enumerations even at their
    // defaults.
    const JSON j = RemoteDeviceModel{}.toJSON();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "name", "modelType", "mainOutMode", "speakerSet"}));
    auto d = RemoteDeviceModel::fromJSON(parse(R"({"id": "U", "name": "N"})"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->modelType, RemoteDeviceModelType::Unknown);
    EXPECT_EQ(d->mainOutMode, RemoteMainOutMode::Speaker);
    EXPECT_EQ(d->speakerSet, RemoteSpeakerSet::main);
    EXPECT_FALSE(d->inputChannels || d->mainOuts || d->hp1Outs || d->hp2Outs || d->altOuts || d->manufName);
    // Without a name there is no device at all, and an id of the wrong type counts as a missing
    // one.
    EXPECT_FALSE(RemoteDeviceModel::fromJSON(parse(R"({"id": "U"})")));
    EXPECT_FALSE(RemoteDeviceModel::fromJSON(parse(R"({"id": 5, "name": "N"})")));
}

TEST(RemoteModels, UnknownEnumerationValuesDecodeAsAbsentOrTheDefault) {
    // Rows one, two and four hold numbers outside the enumerations, or a string where a number
    // belongs, and fall back to the defaults. The third is the counterexample: its mainOutMode of
    // 0 is a real value, Line, and must not be mistaken for a missing one, while a speakerSet of 0
    // in the first row is no set.
    const struct {
        const char* json;
        RemoteDeviceModelType model;
        RemoteMainOutMode mode;
        RemoteSpeakerSet set;
    } devices[] = {
        {R"({"id":"U","name":"N","speakerSet":0})", RemoteDeviceModelType::Unknown, RemoteMainOutMode::Speaker, RemoteSpeakerSet::main},
        {R"({"id":"U","name":"N","speakerSet":8,"mainOutMode":4,"modelType":6})", RemoteDeviceModelType::Unknown,
         RemoteMainOutMode::Speaker, RemoteSpeakerSet::main},
        {R"({"id":"U","name":"N","speakerSet":4,"mainOutMode":0,"modelType":5})", RemoteDeviceModelType::CantataX,
         RemoteMainOutMode::Line, RemoteSpeakerSet::alt2},
        {R"({"id":"U","name":"N","speakerSet":"3","modelType":-1})", RemoteDeviceModelType::Unknown,
         RemoteMainOutMode::Speaker, RemoteSpeakerSet::main},
    };
    for (const auto& c : devices) {
        auto d = RemoteDeviceModel::fromJSON(parse(c.json));
        ASSERT_TRUE(d) << c.json;
        EXPECT_EQ(d->modelType, c.model) << c.json;
        EXPECT_EQ(d->mainOutMode, c.mode) << c.json;
        EXPECT_EQ(d->speakerSet, c.set) << c.json;
    }
    EXPECT_EQ(fromRawValue<RemoteSpeakerSet>(3), RemoteSpeakerSet::mainAlt1);
    EXPECT_EQ(fromRawValue<RemoteSpeakerSet>(4), RemoteSpeakerSet::alt2);
    EXPECT_FALSE(fromRawValue<RemoteMonitorType>(5));

    // Here the enumerations are optional, so an unknown number leaves them absent where the device
    // falls back to a default. The faults stay local to their fields: the name beside them still
    // decodes.
    auto ch = RemoteChannelModel::fromJSON(
        parse(R"({"element":1,"mixIndex":2,"hardwareType":5,"analogInputType":-1,"name":"In","gain":"high",
                  "phantomPower":1,"meterLevel":0.9,"meterOver":true,"unknownKey":3})"));
    ASSERT_TRUE(ch);
    EXPECT_FALSE(ch->hardwareType);
    EXPECT_FALSE(ch->analogInputType);
    EXPECT_FALSE(ch->gain);          // a value of another type is absent
    EXPECT_FALSE(ch->phantomPower);  // a number is not a boolean
    EXPECT_EQ(ch->name, "In");
    // The dictionary carries 0.9 and true, yet both meter fields keep their defaults: fromJSON
    // does not read meters.
    EXPECT_EQ(ch->meterLevel, 0.0f);
    EXPECT_FALSE(ch->meterOver);
    EXPECT_FALSE(RemoteChannelModel::fromJSON(parse(R"({"element":1,"mixIndex":0,"analogInputType":3})"))->analogInputType);

    // A monitor needs no identity fields, so even this dictionary, with nothing usable in it,
    // gives a model of type Main.
    auto mon = RemoteMonitorModel::fromJSON(parse(R"({"monitorType":9,"value":"loud","levelL":1})"));
    ASSERT_TRUE(mon);
    EXPECT_EQ(mon->monitorType, RemoteMonitorType::Main);
    EXPECT_FALSE(mon->value);
}

TEST(RemoteModels, ChannelIdentityFieldsAreRequiredAndNeverWrapped) {
    // 4294967296 is one more than 32 bits hold and would wrap to 0, a plausible index, if it were
    // merely cast; -1 would likewise become the largest one. The final text is valid JSON but not
    // a dictionary.
    for (const char* text : {R"({"element":1})", R"({"mixIndex":1})", R"({"element":"1","mixIndex":1})",
                             R"({"element":-1,"mixIndex":1})", R"({"element":1,"mixIndex":4294967296})",
                             R"({"element":1.5,"mixIndex":1})", R"([1,2])"}) {
        EXPECT_FALSE(RemoteChannelModel::fromJSON(parse(text))) << text;
    }
    // The largest 32-bit value is still accepted, so the limit is exact.
    auto c = RemoteChannelModel::fromJSON(parse(R"({"element":4294967295,"mixIndex":0})"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->element, 4294967295u);
    EXPECT_EQ(keysOf(c->toJSON()), (std::vector<std::string>{"element", "mixIndex"}));

    // A device reads its lists with the element type's initializer, leaving out what gives none.
    auto d = RemoteDeviceModel::fromJSON(
        parse(R"({"id":"U","name":"N","inputChannels":[{"element":1,"mixIndex":0},{"element":2},"x"],"mainOuts":5})"));
    // Of the three entries, the second lacks a mixIndex and the third is a string, so one is left.
    // A mainOuts that is not a list is absent, not empty.
    ASSERT_TRUE(d && d->inputChannels);
    EXPECT_EQ(d->inputChannels->size(), 1u);
    EXPECT_FALSE(d->mainOuts);
}

TEST(RemoteModels, UpdateOrAppendInputChannelMatchesOnMixIndex) {
    RemoteDeviceModel d;
    RemoteChannelModel c;
    c.mixIndex = 1;
    d.updateOrAppendInputChannel(c);
    EXPECT_FALSE(d.inputChannels);  // no list, none made

    // The mix indices differ from the positions and 5 occurs twice, so matching by position, or
    // replacing every match, would show.
    d.inputChannels = std::vector<RemoteChannelModel>(4);
    (*d.inputChannels)[0].mixIndex = 0;
    (*d.inputChannels)[1].mixIndex = 3;
    (*d.inputChannels)[2].mixIndex = 5;
    (*d.inputChannels)[3].mixIndex = 5;
    c.mixIndex = 5;
    c.name = "replaced";
    d.updateOrAppendInputChannel(c);
    ASSERT_EQ(d.inputChannels->size(), 4u);
    EXPECT_EQ((*d.inputChannels)[2].name, "replaced");
    EXPECT_FALSE((*d.inputChannels)[3].name);  // only the first match
    // No channel has mix index 9, so the list grows from four to five and the new one goes last.
    c.mixIndex = 9;
    d.updateOrAppendInputChannel(c);
    ASSERT_EQ(d.inputChannels->size(), 5u);
    EXPECT_EQ(d.inputChannels->back().mixIndex, 9u);
}

TEST(RemoteModels, CopyFromKeepsIdentityOfflineAndMeters) {
    RemoteChannelModel target = fullChannel();
    target.meterLevel = 0.5f;
    target.meterOver = true;
    RemoteChannelModel other;
    other.element = 77;
    other.mixIndex = 12;
    other.offline = true;
    other.gain = 0.25;
    other.meterPeak = 0.9f;
    target.copyFrom(other);
    // Element is copied, 77 in place of 9, whereas mixIndex stays at 4: it is the field
    // updateOrAppendInputChannel matches on.
    EXPECT_EQ(target.element, 77u);
    EXPECT_EQ(target.mixIndex, 4u);
    EXPECT_EQ(target.offline, false);
    EXPECT_FALSE(target.name);  // absent in other, absent now
    EXPECT_EQ(target.gain, 0.25);
    EXPECT_EQ(target.meterLevel, 0.5f);
    EXPECT_TRUE(target.meterOver);
    // The other channel's peak of 0.9 is not taken over either.
    EXPECT_EQ(target.meterPeak, 0.0f);
}

TEST(RemoteModels, LevelsAndGainsNeverBecomeNaNOrWrap) {
    // The value is the attenuation negated, and the normalized one is its place in the range: (-16
    // + 64) / 64 = 0.75. Without a range the result is the same as for -64 to 0. A range that
    // cannot be divided by leaves the normalized level absent but keeps the value.
    const struct {
        std::optional<uint32_t> attenuation;
        std::optional<RemoteValueRange> range;
        std::optional<double> value, normalized;
    } levels[] = {
        {16u, std::nullopt, -16.0, 0.75},
        {16u, RemoteValueRange{-64, 0}, -16.0, 0.75},
        {10u, RemoteValueRange{-20, -20}, -10.0, std::nullopt},  // equal ends: no division by zero
        {10u, RemoteValueRange{NAN, 0}, -10.0, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : levels) {
        RemoteMonitorModel m;
        m.setLevel(c.attenuation, c.range);
        EXPECT_EQ(m.value, c.value);
        EXPECT_EQ(m.normalizedValue, c.normalized);
    }
    // The same formula for gains: (35 - 10) / (60 - 10) = 0.5. Unlike setLevel, setGain always
    // stores numbers, so a missing level or an unusable range gives a gain of 0 while any raw
    // level is kept.
    const struct {
        std::optional<double> level;
        std::optional<RemoteValueRange> range;
        double gain, raw;
    } gains[] = {
        {32.0, std::nullopt, 0.5, 32.0},
        {35.0, RemoteValueRange{10, 60}, 0.5, 35.0},
        {std::nullopt, std::nullopt, 0.0, 0.0},
        {12.0, RemoteValueRange{12, 12}, 0.0, 12.0},
        {12.0, RemoteValueRange{0, INFINITY}, 0.0, 12.0},
    };
    for (const auto& c : gains) {
        RemoteChannelModel ch;
        ch.setGain(c.level, c.range);
        EXPECT_EQ(ch.gain, c.gain);
        EXPECT_EQ(ch.rawgain, c.raw);
    }
    // A value that is not finite never reaches the JSON dictionary.
    RemoteMonitorModel m;
    // JSON has no notation for infinity or NaN, so toJSON has to treat such fields as unset.
    m.value = INFINITY;
    m.normalizedValue = NAN;
    EXPECT_EQ(keysOf(m.toJSON()), std::vector<std::string>{"monitorType"});

    RemoteChannelModel ch;
    // Out-of-range indices are clamped to the nearest end. Truncating 2 to the 40th to 32 bits
    // would give 0 and point at another channel.
    ch.setMixIndex(-3);
    EXPECT_EQ(ch.mixIndex, 0u);
    ch.setMixIndex(int64_t{1} << 40);
    EXPECT_EQ(ch.mixIndex, 4294967295u);
    ch.setMixIndex(70);
    EXPECT_EQ(ch.mixIndex, 70u);
}
