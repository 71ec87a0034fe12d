// The remote model as the server builds it from emulated units: monitor records, input channel
// records and the device-wide values, with values missing, out of the ordinary or unusual.

#include "helper/network/tests/RemoteServerTestSupport.h"

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/AudioInputChannel.h"

namespace zelmar::network::test {
namespace {

using emulator::EmulatedValue;
using Prepare = std::function<void(emulator::Emulator&)>;

// Each model starts from a fresh emulator, so what one case sets or breaks cannot leak into the
// next.
class RemoteModel : public RemoteServerFixture {
protected:
    // A fresh emulator of `scenario`, prepared, its units bound to a server that is not started.
    const RemoteDeviceModel& modelFor(const std::string& scenario, const Prepare& prepare = {}) {
        // Discards the earlier emulator and server, and with them any model reference returned
        // before. A test that needs a model beyond the next call has to copy it.
        reset();
        // prepare runs while the devices are being set up, before the server binds, so the first
        // build already sees the changed values.
        server = RemoteProxyServer::make(devicesFor(scenario, prepare));
        drain();
        return server->remoteDevice;
    }
    // The ASSERT leaves this helper and not the calling test; it records the failure and the case
    // carries on.
    void set(const platform::AudioObjectPropertyAddress& address, const EmulatedValue& value) {
        ASSERT_TRUE(emulator->changeFromUnit(device(), address, value));
    }
    // Addresses the first unit, with the channel element folded into that unit's sub-device
    // element.
    platform::AudioObjectPropertyAddress channelAddress(uint32_t selector, uint32_t element, uint32_t scope = cat::kScopeInput) {
        return {selector, scope, cat::subDeviceElement(unitID(0), element)};
    }
    platform::AudioObjectPropertyAddress monitor(uint32_t selector, uint32_t element, size_t unit = 0) {
        return unitAddress(selector, element, unit);
    }
};

TEST_F(RemoteModel, MonitorLevelsAndGainsWithAndWithoutRanges) {
    struct Case {
        const char* what;
        Prepare prepare;
        std::optional<double> value, normalized;
    };
    // The level is stored as a positive attenuation, so 16 becomes -16. Normalized over -64 to 0
    // that is (-16 + 64) / 64 = 0.75, and the case without a range gives the same figure because
    // -64 to 0 is the fallback. Equal range ends leave nothing to divide by, so the normalized
    // value is absent.
    const Case levels[] = {
        {"L 16 without a range",
         [&](emulator::Emulator& e) {
             set(monitor(cat::kMonitorLevel, cat::kMonitorMain), EmulatedValue::u32(16));
             // Makes the range unreadable rather than odd, which is what sends the build to its
             // fallback.
             e.failReads(device(), monitor(cat::kMonitorRange, cat::kMonitorMain));
         },
         -16.0, 0.75},
        {"L 16 in -64 to 0",
         [&](emulator::Emulator&) {
             set(monitor(cat::kMonitorLevel, cat::kMonitorMain), EmulatedValue::u32(16));
             set(monitor(cat::kMonitorRange, cat::kMonitorMain), EmulatedValue::range(-64, 0));
         },
         -16.0, 0.75},
        {"equal range ends: no normalized value",
         [&](emulator::Emulator&) {
             set(monitor(cat::kMonitorLevel, cat::kMonitorMain), EmulatedValue::u32(10));
             set(monitor(cat::kMonitorRange, cat::kMonitorMain), EmulatedValue::range(-20, -20));
         },
         -10.0, std::nullopt},
        {"level missing, source known: a record without level",
         [&](emulator::Emulator& e) { e.failReads(device(), monitor(cat::kMonitorLevel, cat::kMonitorMain)); },
         std::nullopt, std::nullopt},
    };
    for (const auto& c : levels) {
        SCOPED_TRACE(c.what);
        const auto& model = modelFor("FacetC", c.prepare);
        ASSERT_EQ(model.mainOuts->size(), 1u);
        const auto& main = model.mainOuts->front();
        EXPECT_EQ(main.value, c.value);
        EXPECT_EQ(main.normalizedValue, c.normalized);
        // The source is present in all four cases, and it is what keeps the main record alive when
        // the level is missing.
        EXPECT_TRUE(main.sourceIndex);
        // Whatever the values, the description is valid JSON: no NaN, no infinity.
        const std::string text = model.toJSON().dump();
        EXPECT_EQ(JSON::parse(text).dump(), text);
        // The JSON library writes NaN and infinity as null, so the word appearing anywhere would
        // give away a bad number.
        EXPECT_EQ(text.find("null"), std::string::npos);
    }

    // A headphone whose level is missing has no record at all.
    EXPECT_EQ(modelFor("FacetC", [&](emulator::Emulator& e) {
                  // The headphone differs from the main output here, whose record stays without
                  // its level.
                  e.failReads(device(), monitor(cat::kMonitorLevel, cat::kMonitorHP1));
              }).hp1Outs->size(),
              0u);

    // Both figures are plain doubles, not optionals, because a channel record is expected to carry
    // them even when the gain cannot be read.
    struct GainCase {
        const char* what;
        Prepare prepare;
        double gain, raw;
    };
    // Without a range, 32 normalizes to 32 / 64 = 0.5 while the raw gain stays 32. Equal range
    // ends give 0.0 here, not an absent value as for monitor levels, and the raw gain remains the
    // emulator's own 20.
    const GainCase gains[] = {
        {"32 without a range",
         [&](emulator::Emulator& e) {
             set(channelAddress(cat::kInputGain, 1), EmulatedValue::u32(32));
             e.failReads(device(), channelAddress(cat::kInputGainRange, 1));
         },
         0.5, 32.0},
        {"missing: both zero, both present",
         [&](emulator::Emulator& e) { e.failReads(device(), channelAddress(cat::kInputGain, 1)); }, 0.0, 0.0},
        {"equal range ends", [&](emulator::Emulator&) { set(channelAddress(cat::kInputGainRange, 1), EmulatedValue::range(12, 12)); },
         0.0, 20.0},
    };
    for (const auto& c : gains) {
        SCOPED_TRACE(c.what);
        const auto& model = modelFor("FacetC", c.prepare);
        ASSERT_FALSE(model.inputChannels->empty());
        const auto& first = model.inputChannels->front();
        // Makes sure the record examined is the channel whose addresses the cases changed, element
        // 1.
        EXPECT_EQ(first.element, 1u);
        EXPECT_EQ(first.gain, c.gain);
        EXPECT_EQ(first.rawgain, c.raw);
    }
}

TEST_F(RemoteModel, SpeakerSetsAndMainOutputModes) {
    // 3 has the two lowest bits set and 7 the lowest three. 8 has none of those and reads as the
    // main set, the same as 0.
    const struct {
        uint32_t raw;
        RemoteSpeakerSet expected;
    } sets[] = {{0, RemoteSpeakerSet::main}, {8, RemoteSpeakerSet::main}, {3, RemoteSpeakerSet::mainAlt1},
                {7, RemoteSpeakerSet::all}};
    for (const auto& c : sets) {
        const auto& model = modelFor("FacetC", [&](emulator::Emulator&) {
            set(unitAddress(cat::kDeviceSwitches, cat::kSpeakerSetElement), EmulatedValue::u32(c.raw));
        });
        EXPECT_EQ(model.speakerSet, c.expected) << c.raw;
    }

    const auto altChoices = [&](emulator::Emulator& e) {
        // The first companion of the source selector supplies the choice list. Failing it for the
        // alternate output removes the choices, which is the condition the two-set modes turn on.
        const uint32_t ids = CoreAudioTripletProperty::companions(cat::kSource).first;
        e.failReads(device(), {ids, cat::kScopeOutput, cat::subDeviceElement(unitID(0), cat::kDestinationAlt)});
    };
    struct ModeCase {
        const char* what;
        uint32_t modeID;
        bool altChoicesMissing;
        RemoteMainOutMode mode;
        std::vector<RemoteMonitorType> altOuts;
    };
    // With two sets, the alternate's choices decide between an Alt record and a SpeakerSel one;
    // three sets produce both, the selector first. ID 9 has no name and falls back to Speaker.
    const ModeCase modes[] = {
        {"Line", 1, false, RemoteMainOutMode::Line, {RemoteMonitorType::Alt}},
        {"two sets with the alternate's choices", 2, false, RemoteMainOutMode::TwoSpeaker, {RemoteMonitorType::Alt}},
        {"two sets without them", 2, true, RemoteMainOutMode::TwoSpeaker, {RemoteMonitorType::SpeakerSel}},
        {"three sets", 3, false, RemoteMainOutMode::ThreeSpeaker, {RemoteMonitorType::SpeakerSel, RemoteMonitorType::Alt}},
        {"an ID without a name", 9, false, RemoteMainOutMode::Speaker, {RemoteMonitorType::Alt}},
    };
    for (const auto& c : modes) {
        SCOPED_TRACE(c.what);
        const auto& model = modelFor("FacetC", [&](emulator::Emulator& e) {
            set(unitAddress(cat::kMainOutMode, 1), EmulatedValue::u32(c.modeID));
            if (c.altChoicesMissing) altChoices(e);
        });
        EXPECT_EQ(model.mainOutMode, c.mode);
        // Gathered in record order, so the comparison checks the sequence as well as the kinds.
        std::vector<RemoteMonitorType> types;
        for (const auto& record : *model.altOuts) types.push_back(record.monitorType);
        EXPECT_EQ(types, c.altOuts);
        // Where an Alt record exists it comes last, and its itemIndex is its position in the list:
        // 1 behind a selector with three sets, 0 when it stands alone.
        const auto& last = model.altOuts->back();
        if (last.monitorType == RemoteMonitorType::Alt) {
            EXPECT_EQ(last.itemIndex, static_cast<int64_t>(model.altOuts->size() - 1));
            EXPECT_TRUE(last.sourceChoices);
        }
        const auto& firstRecord = model.altOuts->front();
        if (firstRecord.monitorType == RemoteMonitorType::SpeakerSel) {
            // The selector carries its type, unit 0, the headphone flag and the offline flag only.
            EXPECT_EQ(keysOf(firstRecord.toJSON()),
                      (std::vector<std::string>{"isHeadphone", "subdeviceIndex", "monitorType", "offline"}));
        }
    }
}

TEST_F(RemoteModel, UnitsNamesAndOfflineFlags) {
    // Two units: one record per unit and list, in unit order.
    auto model = modelFor("FacetA+FacetB");
    const std::string a = *server->ourDevices[0]->name()->value(), b = *server->ourDevices[1]->name()->value();
    EXPECT_EQ(model.name, a + "+" + b);
    EXPECT_EQ(model.deviceId, std::string(cat::kFacetAModelUID) + "+" + std::string(cat::kFacetBModelUID));
    // Names and model IDs are joined with a plus sign, but the model type is taken from the first
    // unit alone.
    EXPECT_EQ(model.modelType, RemoteDeviceModelType::FacetA);
    EXPECT_EQ(model.manufName, "Zelmar");
    // The entries point at optional lists, hence the double dereference. With one record per unit,
    // position, unit index and item index all agree.
    for (const auto* list : {&model.mainOuts, &model.hp1Outs}) {
        ASSERT_EQ((*list)->size(), 2u);
        for (int64_t u = 0; u < 2; ++u) {
            EXPECT_EQ((**list)[static_cast<size_t>(u)].subdeviceIndex, u);
            EXPECT_EQ((**list)[static_cast<size_t>(u)].itemIndex, u);
            EXPECT_EQ((**list)[static_cast<size_t>(u)].offline, false);
        }
    }

    // An offline unit is not skipped: its records are built as far as its values read.
    model = modelFor("FacetA+FacetB", [&](emulator::Emulator&) { set(unitAddress(cat::kOffline, 0, 1), EmulatedValue::u32(1)); });
    // Two records despite the offline unit; its flag marks the second record and leaves the first
    // unit's alone.
    ASSERT_EQ(model.mainOuts->size(), 2u);
    EXPECT_EQ(model.mainOuts->at(1).subdeviceIndex, 1);
    EXPECT_EQ(model.mainOuts->at(1).offline, true);
    EXPECT_EQ(model.mainOuts->at(0).offline, false);

    // The second unit's model UID is missing (the devices manager would not list it; the units
    // are taken from their system): its separator stays, and its outputs are not built.
    reset();
    // The returned list is ignored, as it would lack the second unit; the call is made for the
    // emulator it sets up.
    devicesFor("FacetA+FacetB", [&](emulator::Emulator& e) { e.failReads(device(), unitAddress(cat::kModelUID, 0, 1)); });
    const auto system = devicesManager->devices().at(device());
    // Takes both units directly from the system, so the server has to cope with the one whose
    // model UID cannot be read.
    server = RemoteProxyServer::make(DeviceList(system->subDevices.begin(), system->subDevices.end()));
    drain();
    EXPECT_EQ(server->remoteDevice.deviceId, std::string(cat::kFacetAModelUID) + "+");
    EXPECT_EQ(server->remoteDevice.mainOuts->size(), 1u);

    // The first unit's name is missing: nothing is built at all.
    model = modelFor("FacetA+FacetB", [&](emulator::Emulator& e) { e.failReads(device(), unitAddress(cat::kUnitName, 0, 0)); });
    // Equality with a default model means that no list and no field was filled in, even though the
    // second unit reads normally.
    EXPECT_EQ(model, RemoteDeviceModel{});

}

TEST_F(RemoteModel, InputChannelRecords) {
    auto model = modelFor("FacetA+FacetB", [&](emulator::Emulator& e) {
        // The IDs are not consecutive, so value 5 sits at position 2. A build that mistook the
        // value for a position would look beyond the three choices.
        e.setChoices(device(), channelAddress(cat::kSoftLimit, 1), {{0, "Off"}, {1, "On"}, {5, "Hard"}});
        set(channelAddress(cat::kSoftLimit, 1), EmulatedValue::u32(5));
        // A flag that cannot be read has to count as offline, so the first record reports true
        // below.
        e.failReads(device(), unitAddress(cat::kOffline, 0, 0));
        e.failReads(device(), channelAddress(cat::kPhantomPower, 1));
    });
    const auto channels = server->ourDevices[0]->mixerChannels();
    ASSERT_FALSE(model.inputChannels->empty());
    const auto& first = model.inputChannels->front();
    EXPECT_EQ(first.softLimit, true) << "choice at position 2";
    EXPECT_EQ(first.offline, true) << "the owner's offline flag is missing";
    EXPECT_FALSE(first.phantomPower);
    EXPECT_EQ(first.isInput, true);
    EXPECT_EQ(first.analogInputType, RemoteAnalogInputType::isMic);
    EXPECT_EQ(first.hardwareType, RemoteHardwareChannelType::isAnalog);
    EXPECT_EQ(model.inputChannels->at(1).softLimit, false) << "choice at position 0";
    // Only analog channels shown in the mixer, numbered by their mixer position.
    size_t analog = 0;
    // Adds one for each analog channel, which is the number of records the filtered build should
    // have made.
    for (const auto& c : channels) analog += c->hardwareType == HardwareChannelType::isAnalog;
    EXPECT_EQ(model.inputChannels->size(), analog);
    // mixIndex refers to the full mixer list, so looking it up there has to lead back to an analog
    // channel.
    for (size_t i = 0; i < model.inputChannels->size(); ++i)
        EXPECT_EQ(channels.at(model.inputChannels->at(i).mixIndex)->hardwareType, HardwareChannelType::isAnalog);

    // The one-channel rebuild does not filter, and refuses what is no position.
    size_t digital = 0;
    while (digital < channels.size() && channels[digital]->hardwareType == HardwareChannelType::isAnalog) ++digital;
    // Guards the calls below: without a channel that is not analog, the index would be one past
    // the end and would belong with the refused positions.
    ASSERT_LT(digital, channels.size());
    EXPECT_TRUE(server->updateRemoteDeviceInput(static_cast<int64_t>(digital)));
    // The full build had filtered this channel out, so the rebuild finds no record to replace and
    // appends one at the end.
    EXPECT_EQ(server->remoteDevice.inputChannels->back().mixIndex, digital);
    const auto count = server->remoteDevice.inputChannels->size();
    // One below the range, one past its end, and 2 to the 32nd, which would turn into the valid
    // position 0 if it were cut to 32 bits before the check.
    for (int64_t bad : {int64_t{-1}, static_cast<int64_t>(channels.size()), int64_t{1} << 32})
        EXPECT_FALSE(server->updateRemoteDeviceInput(bad)) << bad;
    // A refused position must leave the list as it was, with nothing half added.
    EXPECT_EQ(server->remoteDevice.inputChannels->size(), count);
}

}  // namespace
}  // namespace zelmar::network::test
