/*
 * Gives the emulator's tests a fixture on virtual time, helpers for reading and writing
 * properties, and a pass-through backend. A test calls start() first, finds its objects with
 * device() and unitID(), and calls drain() after a change whose work waits on the run loop. The
 * property helpers need just an object ID and an address, because they go through the AudioObject
 * functions and not through the fixture. A ForwardingBackend subclass can stand in front of the
 * emulator to watch or change single calls.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "emulator/Emulator.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/EnvelopeCoding.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::emulator::test {

using namespace platform;
namespace cat = catalogue;

// An emulator for a scenario on a virtual clock, installed as the HAL backend for one test.
class EmulatorFixture : public ::testing::Test {
protected:
    void start(const std::string& scenarioText);
    void TearDown() override;

    AudioObjectID device(size_t i = 0) const { return emulator->systemDevices().at(i); }
    // The unit's index comes first and the system's second: unitID(1) is the second unit of the
    // first system. The result is a unit ID, which goes into an element, and not an object ID.
    uint32_t unitID(size_t i, size_t system = 0) const { return emulator->unitIDs(device(system)).at(i); }
    static AudioObjectPropertyAddress address(uint32_t sel, uint32_t scope, uint32_t el) { return {sel, scope, el}; }
    // Advancing by zero leaves the test's time where it is while the loop works off what is
    // waiting.
    void drain() { clock.advance(0.0); loop->loop().runUntilIdle(); }

    VirtualClock clock;
    // Built from clock, so it must stay declared after it. Members are destroyed in reverse order,
    // which takes down the emulator first, then the loop, then the clock.
    std::unique_ptr<ScopedMainRunLoop> loop = std::make_unique<ScopedMainRunLoop>(clock);
    // Null until start() succeeds; device() and unitID() dereference it unchecked.
    std::shared_ptr<Emulator> emulator;
};

// Custom values through the six calls, in the envelope.
OSStatus setCustom(AudioObjectID object, const AudioObjectPropertyAddress& a, PlistValue payload);
OSStatus setCustomU32(AudioObjectID object, const AudioObjectPropertyAddress& a, uint32_t v);
// The status, if asked for, is written on success and on failure, so a test can check that a read
// was refused.
std::optional<PlistValue> getCustomPayload(AudioObjectID object, const AudioObjectPropertyAddress& a,
                                           OSStatus* status = nullptr);
std::optional<uint32_t> getCustomU32(AudioObjectID object, const AudioObjectPropertyAddress& a);
std::optional<std::string> getCustomNameForID(AudioObjectID object, const AudioObjectPropertyAddress& a, uint32_t id);
// With custom set, the words are unpacked from an envelope's data; otherwise they are read as a
// plain array whose size is asked for first. A failed read and an empty list both give an empty
// vector.
std::vector<uint32_t> getU32List(AudioObjectID object, const AudioObjectPropertyAddress& a, bool custom);
std::optional<uint32_t> getStdU32(AudioObjectID object, const AudioObjectPropertyAddress& a);
std::optional<std::string> getStdString(AudioObjectID object, const AudioObjectPropertyAddress& a);
// The version information's match flag ("firmwareMatchesInstalledSoftwareFacet"), as the helper
// walks it: the children of item 0.
std::optional<int64_t> firmwareMatches(Emulator& emulator, AudioObjectID device);

// A backend that hands every call on to another (the emulator); a test overrides the calls it
// watches or steers and calls this class's for the rest.
class ForwardingBackend : public AudioHardwareBackend {
public:
    // Shares ownership, so the inner backend lives at least as long as this one. It must not be
    // null, since the calls below use it unchecked.
    explicit ForwardingBackend(std::shared_ptr<AudioHardwareBackend> inner) : inner_(std::move(inner)) {}
    OSStatus getPropertyDataSize(AudioObjectID o, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q,
                                 UInt32* size) override {
        return inner_->getPropertyDataSize(o, a, qs, q, size);
    }
    OSStatus getPropertyData(AudioObjectID o, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q,
                             UInt32* size, void* out) override {
        return inner_->getPropertyData(o, a, qs, q, size, out);
    }
    OSStatus setPropertyData(AudioObjectID o, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q,
                             UInt32 size, const void* data) override {
        return inner_->setPropertyData(o, a, qs, q, size, data);
    }
    OSStatus isPropertySettable(AudioObjectID o, const AudioObjectPropertyAddress& a, bool* settable) override {
        return inner_->isPropertySettable(o, a, settable);
    }
    bool hasProperty(AudioObjectID o, const AudioObjectPropertyAddress& a) override { return inner_->hasProperty(o, a); }
    void getPolledReferences(AudioObjectID o, std::vector<AudioReferenceRead>& reads,
                             std::chrono::steady_clock::duration interval) override {
        inner_->getPolledReferences(o, reads, interval);
    }
    // An override that does not call this one keeps the inner backend from hearing of the new
    // listener.
    OSStatus listenerAdded(AudioObjectID o, const AudioObjectPropertyAddress& a) override { return inner_->listenerAdded(o, a); }
    void listenerRemoved(AudioObjectID o, const AudioObjectPropertyAddress& a) override { inner_->listenerRemoved(o, a); }

private:
    std::shared_ptr<AudioHardwareBackend> inner_;
};

}  // namespace zelmar::emulator::test
