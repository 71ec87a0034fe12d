#include <malloc.h>

#include "control/shell/tests/ShellTestSupport.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/CoreAudioBoolProperty.h"
#include "emulator/HALCallLog.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELMAR_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZELMAR_ASAN 1
#endif
#ifdef ZELMAR_ASAN
#include <cstddef>
// From the AddressSanitizer runtime, which takes over the heap.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zelmar::test {
namespace {

// The bytes the process holds on its heap now.
size_t liveHeap() {
#ifdef ZELMAR_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

size_t callbackCount(const CoreAudioProperty& property) {
    size_t n = 0;
    for (const auto& [name, callbacks] : property.changeListeners()) n += callbacks.size();
    return n;
}

// The callbacks a property still holds for owners that are gone (a view destroyed).
size_t goneOwnerCount(const CoreAudioProperty& property) {
    size_t n = 0;
    for (const auto& [name, callbacks] : property.changeListeners())
        for (const auto& c : callbacks) n += c.ownerGone() ? 1 : 0;
    return n;
}

using LongSession = AppFixture;

// A long session of unplugging and plugging the second unit of a two-unit system: every time the
// device view is built again for what is there. The properties of the unit that stays keep their
// objects, so whatever each new view registers there must replace what the old view registered:
// after 200 cycles the callbacks on a property and the live heap are what they were after the first.
TEST_F(LongSession, PlugCyclesLeaveNoCallbacksOrMemoryBehind) {
    launch("Chorale2+Chorale2");
    ASSERT_EQ(audioDevices.size(), 2u);
    const auto first = std::dynamic_pointer_cast<AudioSubDevice>(audioDevices.front());
    ASSERT_TRUE(first);
    const auto system = first->parentDevice();
    ASSERT_TRUE(system);
    const auto units = emulator->unitIDs(emulator->systemDevices().front());
    const uint32_t second = units.at(1);
    // Properties of the staying unit and its system that the views follow.
    auto input = first->inputChannels().at(0);
    const std::vector<std::pair<const char*, std::shared_ptr<CoreAudioProperty>>> followed{
        {"phantom power of input 1", input->phantomPower()->theUInt32Property()},
        {"trim of input 1", input->trim()},
        {"name of input 1", input->topLabel()},
        {"control focus", system->_controlFocus()},
        {"main output mode", first->mainOutMode()},
        {"source of output 1", first->outputChannels().at(0)->source()},
        {"mix 0 fader of input 1", std::dynamic_pointer_cast<CoreAudioProperty>(input->faders().at(0))},
        {"mix 0 pan of input 1", std::dynamic_pointer_cast<CoreAudioProperty>(input->pans().at(0))},
    };
    for (const auto& [name, property] : followed) ASSERT_TRUE(property) << name;
    auto counts = [&] {
        std::vector<size_t> n;
        for (const auto& [name, property] : followed) n.push_back(callbackCount(*property));
        return n;
    };
    auto cycle = [&] {
        ASSERT_TRUE(emulator->unplugUnit(second));
        settle(0.05);
        ASSERT_EQ(audioDevices.size(), 1u);
        ASSERT_TRUE(emulator->plugUnit(second));
        settle(0.05);
        ASSERT_EQ(audioDevices.size(), 2u);
        // What the test harness itself keeps of each cycle.
        emulator->log().clear();
        diagnostics.str("");
        out.str("");
    };
    cycle();
    cycle();
    const auto countsAfterFirst = counts();
    for (size_t i = 0; i < followed.size(); ++i) EXPECT_GT(countsAfterFirst[i], 0u) << followed[i].first;
    const size_t heapAfterFirst = liveHeap();
    for (int i = 0; i < 198 && !HasFatalFailure(); ++i) cycle();
    const auto countsAfterLast = counts();
    for (size_t i = 0; i < followed.size(); ++i)
        EXPECT_EQ(countsAfterLast[i], countsAfterFirst[i]) << followed[i].first;
    const size_t heapAfterLast = liveHeap();
    EXPECT_LT(heapAfterLast, heapAfterFirst + 512 * 1024)
        << "the heap grew from " << heapAfterFirst << " to " << heapAfterLast << " bytes";

    // Both units unplugged: the views of the staying unit go and none is built for it again.
    // What they registered goes with them at once, not at some later registration.
    ASSERT_TRUE(emulator->unplugUnit(second));
    ASSERT_TRUE(emulator->unplugUnit(units.at(0)));
    settle(0.05);
    ASSERT_TRUE(audioDevices.empty());
    for (const auto& [name, property] : followed) EXPECT_EQ(goneOwnerCount(*property), 0u) << name;
}

}  // namespace
}  // namespace zelmar::test
