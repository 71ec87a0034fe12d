/*
 * Builds device models on top of an emulated HAL and checks what they read, write and derive. Each
 * test calls start with a system string, in which a plus joins units and a comma separates
 * devices, and then build, which turns the unit list into subdevices. Checks run in both
 * directions: a test changes emulator values and looks at the model, or acts on the model and
 * looks at the emulator's call log. Channel kinds and flags are set before build so that discovery
 * sees them, and the log is cleared just before the calls a test wants to count.
 */
#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "catalogue/ZelmarModel.h"
#include "device-model/DevicesManager.h"
#include "device-model/tests/ModelTestSupport.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;
using emulator::EmulatedValue;

// A device model of the emulated system, built the way the devices manager builds it.
class DeviceModel : public ModelFixture {
protected:
    // Needs start to have run, because device() names the object to wrap. The factory returns the
    // base type, so the cast picks out the device class. The units are then added by hand in
    // unit-list order, which makes the position in subDevices the unit index that the tests pass
    // to unit().
    std::shared_ptr<AudioDevice> build() {
        auto dev = std::dynamic_pointer_cast<AudioDevice>(AudioObject::CreateAudioObject(device()));
        auto [status, ids] = dev->getArray<uint32_t>(cat::kUnitList);
        // An absent unit list gives a device without units, since the loop checks ids before its
        // size.
        for (size_t i = 0; ids && i < ids->size(); ++i) {
            auto unit = AudioSubDevice::make((*ids)[i], dev, static_cast<int>(i));
            // The metering control is attached and the unit is already in the device's list when
            // initMetering runs, so the set-up works on a unit that can be reached from its
            // device.
            unit->meteringControl = std::make_shared<AudioDeviceMetering>(unit);
            dev->subDevices.push_back(unit);
            unit->initMetering();
        }
        keep(dev);
        return dev;
    }
    // at() throws on an index beyond the unit list, so a wrong index fails the test instead of
    // reading past the end.
    std::shared_ptr<AudioSubDevice> unit(const std::shared_ptr<AudioDevice>& dev, size_t i) { return dev->subDevices.at(i); }
    // Takes the unit's position and looks up its ID, then packs that ID and the plain element into
    // one element number. Emulator changes and faults have to use this packed form to hit the
    // address the model reads for that unit.
    AudioObjectPropertyAddress unitAddress(uint32_t sel, uint32_t scope, size_t i, uint32_t el) {
        return address(sel, scope, cat::subDeviceElement(unitID(i), el));
    }
};

TEST_F(DeviceModel, UnitSettingsCarryTheUnitByteAndSystemSettingsDoNot) {
    start("FacetA+Chorale2");
    auto dev = build();
    auto second = unit(dev, 1);
    // Drops the traffic of start, build and the unit lookup, so that the count of one set per
    // selector below covers just the writes made here.
    emulator->log().clear();
    EXPECT_EQ(second->name()->value(), "Chorale 6QW");
    EXPECT_EQ(second->zelmarModel(), ZelmarModel::Chorale2);
    // List positions start at 0 and elements at 1: position 2 of the buttons, and likewise of the
    // input channels below, is expected on the wire as element 3.
    second->fpButtonAssignment()[2]->setValue(7u);
    second->inputChannels()[2]->topLabel()->setValue(std::string("Kick"));
    second->hp2Monitor()->setValue(-30.0);
    second->talkBackOn()->setValue(true);
    // Called for the read it causes; the reference-level check further down looks for that Get in
    // the log.
    second->mainRefLevel();
    // The top eight bits of the unit ID mark the unit within an element. With the byte or-ed in,
    // element 3 of this unit differs from element 3 of its neighbour, though both are sent to the
    // same device object.
    const uint32_t byte = unitID(1) & 0xFF000000u;
    struct Expect {
        uint32_t selector;
        uint32_t scope;
        uint32_t element;
    } expected[] = {
        {cat::kFrontPanelButtonAssignment, cat::kScopeGlobal, byte | 3},
        {cat::kChannelName, cat::kScopeInput, byte | 3},
        {cat::kMonitorLevel, cat::kScopeGlobal, byte | 3},
        {cat::kDeviceSwitches, cat::kScopeGlobal, cat::kTalkBackElement},
    };
    // All four writes go to the device's object ID, so a unit is told apart by the element alone.
    // The talkback element is compared without the unit byte, which is what makes it a system
    // setting.
    for (const auto& e : expected) {
        auto sets = emulator->log().calls(HALCall::Op::Set, e.selector);
        ASSERT_EQ(sets.size(), 1u) << fourCCString(e.selector);
        EXPECT_EQ(sets[0].object, device());
        EXPECT_EQ(sets[0].address.mScope, e.scope) << fourCCString(e.selector);
        EXPECT_EQ(sets[0].address.mElement, e.element) << fourCCString(e.selector);
    }
    // The larger interface keeps its reference levels at element 0; the small models at 1 and 3.
    auto gets = emulator->log().calls(HALCall::Op::Get, cat::kReferenceLevel);
    ASSERT_FALSE(gets.empty());
    EXPECT_EQ(gets.back().address.mElement, byte | 0);
    EXPECT_EQ(unit(dev, 0)->auxRefLevel()->element(), 3u);
    // System settings are one object for all units.
    EXPECT_EQ(unit(dev, 0)->sampleRate(), second->sampleRate());
    EXPECT_EQ(unit(dev, 0)->_controlFocus(), dev->_controlFocus());
}

// The log is cleared before build, not after it, so list reads made while the device and its units
// are created count too.
TEST_F(DeviceModel, TheCustomListIsReadOnceForADeviceItsUnitsAndTheirChannels) {
    start("FacetA+Chorale2");
    emulator->log().clear();
    auto dev = build();
    // Touches a label on each input and output of both units. If channels fetched the list for
    // themselves, the counts at the end would rise far above one.
    for (size_t i = 0; i < 2; ++i) {
        for (const auto& channel : unit(dev, i)->inputChannels()) channel->topLabel()->value();
        for (const auto& channel : unit(dev, i)->outputChannels()) channel->label()->value();
    }
    // The units' channels still write their custom values in the envelope.
    unit(dev, 1)->inputChannels()[2]->topLabel()->setValue(std::string("Kick"));
    auto label = emulator->log().calls(HALCall::Op::Set, cat::kChannelName);
    ASSERT_EQ(label.size(), 1u);
    // Eight is the size of the envelope, not of the text; AudioObjectTests expects the same size
    // for a 4-byte number.
    EXPECT_EQ(label[0].dataSize, 8u);
    // One read of the list is a size query followed by one fetch, hence one call of each kind for
    // the whole system.
    EXPECT_EQ(emulator->log().calls(HALCall::Op::GetSize, cat::kCustomPropertyInfoList).size(), 1u);
    EXPECT_EQ(emulator->log().calls(HALCall::Op::Get, cat::kCustomPropertyInfoList).size(), 1u);
}

TEST_F(DeviceModel, IdentityNamesMixersAndTheLargerInterface) {
    start("FacetB+FacetC");
    auto dev = build();
    // The letter comes from the unit's position, A for the first and B for the second, and passing
    // true leaves it out.
    EXPECT_EQ(unit(dev, 0)->friendlyName(false), "A Facet B");
    EXPECT_EQ(unit(dev, 1)->friendlyName(false), "B Facet C");
    EXPECT_EQ(unit(dev, 1)->friendlyName(true), "Facet C");
    EXPECT_EQ(dev->numberOfMixers(), 4);
    EXPECT_EQ(unit(dev, 1)->numberOfMixers(), 4) << "a later unit meters the first unit's mixes";
    EXPECT_FALSE(dev->isChoraleSystem());
    EXPECT_EQ(dev->zelmarModel(), std::nullopt) << "the system device has no unit model";
    EXPECT_EQ(modelDisplayName(std::nullopt), "");
    // Meter lists of the units.
    EXPECT_EQ(unit(dev, 0)->_hp2MonitorMetering->size(), 2u);
    // Tests that the list is absent, not that it is empty. The second unit does have this list, so
    // callers must check for it before using it.
    EXPECT_FALSE(unit(dev, 0)->_altOutMetering);
    EXPECT_EQ(unit(dev, 1)->_altOutMetering->size(), 2u);
    EXPECT_EQ(unit(dev, 1)->_mixerMetering->size(), 4u);
}

// Both units are the same model, so the difference in main meters can come just from their
// position in the system.
TEST_F(DeviceModel, AChoraleNotFirstHasNoMainMeters) {
    start("Chorale2+Chorale2");
    auto dev = build();
    EXPECT_TRUE(dev->isChoraleSystem());
    EXPECT_EQ(unit(dev, 0)->_mainOutMetering->size(), 2u);
    EXPECT_FALSE(unit(dev, 1)->_mainOutMetering);
    EXPECT_EQ(unit(dev, 0)->_mixerMetering->size(), 4u);
}

TEST_F(DeviceModel, InputDiscoveryFollowsTheChannelTypes) {
    start("FacetA");
    // Kinds 1, 1, 0, 0, 3, 3 for inputs 1 to 6 and a failed read at 7; four analog outputs.
    const uint32_t kinds[] = {1, 1, 0, 0, 3, 3};
    // Elements count from 1 while the array counts from 0, hence el - 1. The values must be in
    // place before build.
    for (uint32_t el = 1; el <= 6; ++el)
        emulator->changeFromUnit(device(), unitAddress(cat::kChannelType, cat::kScopeInput, 0, el), EmulatedValue::u32(kinds[el - 1]));
    // Marks the end of the inputs: the expected list goes straight from input 6 to the master.
    emulator->failReads(device(), unitAddress(cat::kChannelType, cat::kScopeInput, 0, 7));
    auto dev = build();
    std::vector<std::pair<uint32_t, HardwareChannelType>> got;
    for (const auto& c : unit(dev, 0)->inputChannels()) got.push_back({c->element, c->hardwareType});
    using T = HardwareChannelType;
    // Kind 1 gives analog, kind 0 digital and kind 3 playback. The two blanks have element 0 and
    // stand for no input; they fill the two analog inputs up to four, as many as the analog
    // outputs. The digital entries 3 and 4 are therefore the real inputs 3 and 4, listed after the
    // blanks. The master closes the list as element 0x2000.
    const std::vector<std::pair<uint32_t, HardwareChannelType>> expected{
        {1, T::isAnalog}, {2, T::isAnalog}, {0, T::isBlank}, {0, T::isBlank}, {3, T::isDigital},
        {4, T::isDigital}, {5, T::isPlayBack}, {6, T::isPlayBack}, {0x2000, T::isMaster}};
    EXPECT_EQ(got, expected);
}

TEST_F(DeviceModel, InputDiscoveryWithoutFurtherChannels) {
    start("FacetA");
    // Kind 2 on the very first input ends the search. Input 2 of this model is otherwise a mic
    // input, yet it does not appear either, so later inputs are not tried.
    emulator->changeFromUnit(device(), unitAddress(cat::kChannelType, cat::kScopeInput, 0, 1), EmulatedValue::u32(2));
    auto dev = build();
    const auto& inputs = unit(dev, 0)->inputChannels();
    ASSERT_EQ(inputs.size(), 5u) << "four blanks and the master";
    EXPECT_EQ(inputs.back()->element, 0x2000u);
}

TEST_F(DeviceModel, OutputDiscoveryAndPages) {
    start("FacetA");
    const uint32_t kinds[] = {1, 1, 0, 0, 3, 1};
    for (uint32_t el = 1; el <= 6; ++el)
        emulator->changeFromUnit(device(), unitAddress(cat::kChannelType, cat::kScopeOutput, 0, el), EmulatedValue::u32(kinds[el - 1]));
    emulator->failReads(device(), unitAddress(cat::kChannelType, cat::kScopeOutput, 0, 7));
    auto dev = build();
    // Reduces a channel list to its element numbers in list order, so the comparisons below check
    // order as well as content.
    auto elements = [](const OutputChannelList& list) {
        std::vector<uint32_t> out;
        for (const auto& c : list) out.push_back(c->element);
        return out;
    };
    // Output 6 is analog although it follows the others, so the walk does not stop at a change of
    // kind. Output 5, of kind 3, is in neither list.
    EXPECT_EQ(elements(unit(dev, 0)->analogOutputChannels()), (std::vector<uint32_t>{1, 2, 6}));
    EXPECT_EQ(elements(unit(dev, 0)->digitalOutputChannels()), (std::vector<uint32_t>{3, 4}));
    // The page puts analog before digital instead of sorting by element, so 6 comes ahead of 3.
    // These five channels all fit on the top page.
    EXPECT_EQ(elements(unit(dev, 0)->topOutputPageChannels()), (std::vector<uint32_t>{1, 2, 6, 3, 4}));
    EXPECT_TRUE(unit(dev, 0)->bottomOutputPageChannels().empty());
}

TEST_F(DeviceModel, DigitalOutputsOfMultiUnitSystems) {
    start("Chorale2+Chorale2,FacetC+FacetC");
    auto chorale = build();
    EXPECT_EQ(unit(chorale, 0)->digitalOutputChannels().size(), 2u);
    // build() wraps just the first device, so the second one is put together here. Its units get
    // no metering control, as no meters are read from them.
    auto facets = std::dynamic_pointer_cast<AudioDevice>(keep(AudioObject::CreateAudioObject(device(1))));
    auto [status, ids] = facets->getArray<uint32_t>(cat::kUnitList);
    for (size_t i = 0; i < ids->size(); ++i) facets->subDevices.push_back(AudioSubDevice::make((*ids)[i], facets, int(i)));
    EXPECT_TRUE(facets->subDevices[0]->digitalOutputChannels().empty());
    // Mixer list of the two-unit larger system: each unit's analog inputs then its first two digital.
    const auto& mixer = chorale->mixerChannels();
    const auto& in0 = unit(chorale, 0)->inputChannels();
    size_t analog0 = 0;
    // Adds 1 for each analog input. Counting them here gives the position of the first digital
    // entry without fixing how many inputs the model has.
    for (const auto& c : in0) analog0 += c->hardwareType == HardwareChannelType::isAnalog;
    // Stops the test before the list is indexed if it is too short to hold the entries checked
    // next.
    ASSERT_GT(mixer.size(), analog0 + 2);
    EXPECT_EQ(mixer[analog0]->hardwareType, HardwareChannelType::isDigital);
    EXPECT_EQ(mixer.back()->hardwareType, HardwareChannelType::isMaster);
}

TEST_F(DeviceModel, MixerAndFocusListsKeepTheGuitarRule) {
    start("FacetA");
    // Guitar flags false, true, false, false on inputs 1 to 4: input 4 leaves the lists.
    const uint32_t flags[] = {0, 1, 0, 0};
    for (uint32_t el = 1; el <= 4; ++el)
        emulator->changeFromUnit(device(), unitAddress(cat::kIsGuitarChannel, cat::kScopeInput, 0, el), EmulatedValue::u32(flags[el - 1]));
    auto dev = build();
    std::vector<uint32_t> analog;
    for (const auto& c : dev->mixerChannels())
        if (c->hardwareType == HardwareChannelType::isAnalog) analog.push_back(c->element);
    // Only input 2 carries the flag, and input 3 stays in the list even though its own flag is 0.
    EXPECT_EQ(analog, (std::vector<uint32_t>{1, 2, 3}));
    // Focus: the two mic pres of a Facet A (1 and 2), HP1, then Main; nothing chosen yet, so the
    // main output is written.
    const auto& focus = dev->focusChannels();
    ASSERT_EQ(focus.size(), 4u);
    EXPECT_EQ(focus.back(), std::static_pointer_cast<Focusable>(unit(dev, 0)->mainOut()));
    // The focus is a position in the list: 0 and 1 are the mic inputs, 2 is HP1 and 3 is Main. The
    // next line reads the hardware value directly, so it shows that the choice was written and not
    // just held in the model.
    EXPECT_EQ(dev->controlFocus(), 3);
    EXPECT_EQ(getCustomU32(device(), address(cat::kDeviceSwitches, cat::kScopeGlobal, cat::kControlFocusElement)), 3u);
}

TEST_F(DeviceModel, MonitorsExistWhenTheirLevelReads) {
    start("FacetA");
    auto dev = build();
    // The list has no entry for monitors this model lacks, and HP1 stands before Main, the same
    // order as in the focus list.
    const auto& monitors = unit(dev, 0)->monitorControls();
    std::vector<std::string> names;
    for (const auto& m : monitors) names.push_back(m->name());
    EXPECT_EQ(names, (std::vector<std::string>{"HP1", "Main"}));
}

TEST_F(DeviceModel, VersionTexts) {
    // The two units are different models, so the name FacetA can come just from the entry at the
    // second unit's index.
    start("FacetC+FacetA");
    auto dev = build();
    EXPECT_EQ(dev->getDriverVersionString(), "2.4.1");
    EXPECT_EQ(unit(dev, 1)->driverVersion(), "2.4.1");
    const auto fw = unit(dev, 1)->getFirmwareVersion();
    EXPECT_EQ(fw.name, "FacetA");
    EXPECT_FALSE(fw.mainFirmware.empty());
    EXPECT_EQ(fw.iomodules.size(), 1u);
    EXPECT_TRUE(dev->getFirmwareVersion().name.empty()) << "the device itself has no unit index";
    // An empty version array gives the empty text.
    emulator->changeFromUnit(device(), address(cat::kVersionInfo, cat::kScopeGlobal, 0), EmulatedValue::array({}));
    drain();
    // Makes the model read the array again. With no entries left, the driver text and the firmware
    // record must both come back empty instead of indexing into nothing.
    dev->versionInfo()->updateFromHardware();
    EXPECT_EQ(dev->getDriverVersionString(), "");
    EXPECT_TRUE(unit(dev, 0)->getFirmwareVersion().iomodules.empty());
}

TEST_F(DeviceModel, ChannelDerivedAnswers) {
    start("FacetC");
    auto dev = build();
    auto u = unit(dev, 0);
    const auto& inputs = u->inputChannels();
    // Position 0 is element 1. With ten analog inputs at positions 0 to 9, position 10 is the
    // first digital one.
    auto mic = inputs[0];
    auto line = inputs[9];  // a line input (10 analog, 8 mic pres)
    auto digital = inputs[10];
    EXPECT_TRUE(mic->isMicPreChannel());
    EXPECT_FALSE(line->isMicPreChannel());
    EXPECT_EQ(mic->analogInputType(), AnalogInputType::isMic);
    EXPECT_EQ(line->analogInputType(), AnalogInputType::isLine);
    EXPECT_EQ(digital->analogInputType(), std::nullopt);
    EXPECT_TRUE(mic->focusable());
    // Switching the channel off also takes away its focusability, so focusable() has to be asked
    // again after such a change.
    mic->enabled()->setValue(false);
    EXPECT_FALSE(mic->focusable()) << "hidden from the mixer";
    EXPECT_EQ(mic->faders().size(), 5u);
    // The position in pans() is the mixer number, and the channel contributes its own element:
    // position 3 on channel 1 gives mixerElement(3, 1).
    EXPECT_EQ(std::dynamic_pointer_cast<CoreAudioProperty>(mic->pans()[3])->element(), cat::mixerElement(3, 1));
    // Soft limit: true writes 1 on a Facet; a stored 5 reads true.
    emulator->log().clear();
    mic->setSoftLimitEnable(true);
    EXPECT_EQ(emulator->log().calls(HALCall::Op::Set, cat::kSoftLimit).at(0).bytes, platform::toBytes<uint32_t>(1));
    // The knob step asks the gain control for level + n.
    mic->increment(-3);
    // The level was 20 before the step, and 20 - 3 = 17.
    EXPECT_EQ(mic->gain()->value(), 17.0);
    // Sibling channels and output sources.
    ASSERT_TRUE(u->siblingChannel(inputs[2]));
    // Siblings are an odd element and the even one after it. Position 2 is element 3, whose
    // sibling is 4, and the lookup works the same way back.
    EXPECT_EQ(u->siblingChannel(inputs[2])->element, 4u);
    EXPECT_EQ(u->siblingChannel(inputs[3])->element, 3u);
    auto out5 = u->outputChannels()[4];
    EXPECT_EQ(out5->source()->element(), 18u);
    EXPECT_EQ(AudioOutputChannel::make(u, 0)->source(), nullptr) << "element 0 has no pair, so no source";
    u->mainOutMode()->setSelectedIndex(1);  // ID 2: two speaker sets
    // Two speaker sets of two channels take outputs 1 to 4. Position 3 is output 4 and still
    // belongs to them, position 4 is output 5 and does not; a speaker output offers no source
    // choice, while output 5 keeps its own.
    EXPECT_TRUE(u->outputChannels()[3]->isActiveSpeakerChannel());
    EXPECT_FALSE(u->outputChannels()[4]->isActiveSpeakerChannel());
    EXPECT_FALSE(u->outputChannels()[2]->sourceIsAvailable());
    EXPECT_TRUE(out5->sourceIsAvailable());
}

// The trim is one object for the channel's life: holders and callbacks see a new range and the
// trims after it.
TEST_F(DeviceModel, TrimFollowsItsRangeAndKeepsItsCallbacks) {
    start("FacetC");
    auto dev = build();
    auto channel = unit(dev, 0)->inputChannels()[0];
    auto trim = channel->trim();
    EXPECT_EQ(trim->range().mMaximum, 12.0);
    int runs = 0;
    trim->addChangeNotificationForName("default", [&] { ++runs; });
    // Asserted, because the checks that follow mean nothing if the emulator did not accept the new
    // range.
    ASSERT_TRUE(emulator->changeChannelRange(unitID(0), cat::kScopeInput, 1, cat::kTrim, -20, 20));
    drain();
    // Compares the objects, not their values: the pointer taken before the change must still be
    // the channel's trim.
    EXPECT_EQ(channel->trim(), trim);
    EXPECT_EQ(trim->range().mMaximum, 20.0);
    // A lower bound, since a range change may be announced more than once. The counter is then
    // reset so that the value change can be counted exactly.
    EXPECT_GE(runs, 1) << "the new range is heard";
    runs = 0;
    emulator->changeFromUnit(device(), unitAddress(cat::kTrim, cat::kScopeInput, 0, 1), EmulatedValue::f64(15));
    drain();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(trim->value(), 15.0);
    // Uses the new range: (15 - (-20)) / (20 - (-20)) = 35 / 40 = 0.875.
    EXPECT_DOUBLE_EQ(*trim->normalizedValue(), 35.0 / 40);
}

}  // namespace
}  // namespace zelmar::test
