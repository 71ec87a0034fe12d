#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <new>
#include <sstream>
#include <thread>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/StandardSelectors.h"
#include "emulator/EmbeddedEmulator.h"
#include "emulator/audio/SharedServerAudioIO.h"
#include "emulator/server/EmulatorServer.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "platform/coreaudio/AudioServerSocket.h"
#include "platform/coreaudio/SharedAudioServerBackend.h"

// Every allocation of the process through operator new is counted, so that a test can show a
// stretch of meter ticks that makes none (ThreadSanitizer brings its own operator new).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZELMAR_NO_COUNTED_NEW 1
#endif
#endif
#ifndef ZELMAR_NO_COUNTED_NEW
namespace {
std::atomic<uint64_t> allocations{0};  // of the process
}  // namespace
thread_local uint64_t threadAllocations = 0;
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    ++threadAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace zelmar::emulator::test {
namespace {

using Type = AudioServerMessageType;

// A shared server on a thread of its own (its run loop on the real clock, its own AudioHardware),
// as zelmar-emulator runs it.
class ServerThread {
public:
    ServerThread(std::string scenario, std::string path, EmulatorServer::Limits limits = {})
        : scenario_(std::move(scenario)), path_(std::move(path)), limits_(limits) {}
    ~ServerThread() { stop(); }

    bool start() {
        std::promise<bool> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] {
            RunLoop loop(Clock::real(), "server");
            AudioHardware hardware;
            auto emulator = Emulator::create(*Scenario::parse(scenario_), loop, true, hardware);
            EmulatorServer server(emulator, hardware, loop, limits_);
            std::string error;
            const bool ok = server.listen(path_, &error);
            if (!ok) ADD_FAILURE() << error;
            {
                std::lock_guard lock(mutex_);
                loop_ = &loop;
                server_ = &server;
                emulator_ = emulator;
                hardware_ = &hardware;
            }
            ready.set_value(ok);
            if (ok) loop.run();
            server.close();
            std::lock_guard lock(mutex_);
            loop_ = nullptr;
            server_ = nullptr;
            hardware_ = nullptr;
            emulator_.reset();
        });
        return started.get();
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (loop_) loop_->stop();
        }
        if (thread_.joinable()) thread_.join();
    }
    // Runs `task` on the server's loop and waits for it.
    void run(const std::function<void(EmulatorServer&, Emulator&, AudioHardware&)>& task) {
        std::promise<void> done;
        {
            std::lock_guard lock(mutex_);
            loop_->post([&] {
                task(*server_, *emulator_, *hardware_);
                done.set_value();
            });
        }
        done.get_future().wait();
    }
    std::shared_ptr<Emulator> emulator() {
        std::lock_guard lock(mutex_);
        return emulator_;
    }

private:
    std::string scenario_, path_;
    EmulatorServer::Limits limits_;
    std::thread thread_;
    std::mutex mutex_;
    RunLoop* loop_ = nullptr;
    EmulatorServer* server_ = nullptr;
    AudioHardware* hardware_ = nullptr;
    std::shared_ptr<Emulator> emulator_;
};

class SharedServer : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zelmar-server-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder = pattern;
        path = folder + "/emulator.sock";
    }
    void TearDown() override {
        AudioHardware::shared().removeAllListeners();
        AudioHardware::shared().setBackend(nullptr);
        std::filesystem::remove_all(folder);
    }
    std::shared_ptr<SharedAudioServerBackend> connect(AudioHardware& hardware) {
        std::string error;
        auto client = SharedAudioServerBackend::connect(path, hardware, loop.loop(), &error);
        EXPECT_TRUE(client) << error;
        return client;
    }
    // Runs the client loop (virtual clock) until `done` or a few real seconds have passed.
    bool waitFor(const std::function<bool()>& done) {
        return loop.loop().runUntil(done, std::chrono::seconds(5));
    }

    std::string folder, path;
    VirtualClock clock;
    ScopedMainRunLoop loop{clock};
};

// What one call answers, written out to compare an embedded emulator with the shared server.
using Probe = std::function<std::string(AudioHardwareBackend&)>;

std::string statusText(OSStatus s) { return s == 0 ? "ok" : fourCCString(static_cast<uint32_t>(s)); }

Probe customGet(AudioObjectID object, AudioObjectPropertyAddress a) {
    return [=](AudioHardwareBackend& b) {
        PlistRef value;
        UInt32 size = kReferenceDataSize;
        OSStatus s = b.getPropertyData(object, a, 0, nullptr, &size, &value);
        std::ostringstream out;
        out << statusText(s);
        if (value) {
            auto xml = PropertyListSerialization::dataFromValue(*value, PropertyListSerialization::Format::XML);
            out << " " << std::string(xml->begin(), xml->end());
        }
        return out.str();
    };
}

// Meter levels move with each side's own clock: their block is compared by its length.
Probe customDataLength(AudioObjectID object, AudioObjectPropertyAddress a) {
    return [=](AudioHardwareBackend& b) {
        PlistRef value;
        UInt32 size = kReferenceDataSize;
        OSStatus s = b.getPropertyData(object, a, 0, nullptr, &size, &value);
        const PlistValue* payload = envelopePayload(value);
        return statusText(s) + " " + std::to_string(payload && payload->data() ? payload->data()->size() : 0);
    };
}

Probe bytesGet(AudioObjectID object, AudioObjectPropertyAddress a, UInt32 buffer) {
    return [=](AudioHardwareBackend& b) {
        Bytes out(buffer);
        UInt32 size = buffer;
        OSStatus s = b.getPropertyData(object, a, 0, nullptr, &size, out.data());
        out.resize(s == 0 ? size : 0);
        std::ostringstream text;
        text << statusText(s) << " " << size << ":";
        for (auto byte : out) text << " " << int(byte);
        return text.str();
    };
}

Probe referenceGet(AudioObjectID object, AudioObjectPropertyAddress a, UInt32 size = kReferenceDataSize) {
    return [=](AudioHardwareBackend& b) {
        PlistRef value;
        UInt32 io = size;
        OSStatus s = b.getPropertyData(object, a, 0, nullptr, &io, &value);
        return statusText(s) + (value && value->string() ? " " + *value->string() : std::string());
    };
}

Probe translationGet(AudioObjectID object, AudioObjectPropertyAddress a, uint32_t id) {
    return [=](AudioHardwareBackend& b) {
        PlistRef name;
        AudioValueTranslation t{&id, 4, &name, kReferenceDataSize};
        UInt32 size = kAudioValueTranslationDataSize;
        OSStatus s = b.getPropertyData(object, a, 0, nullptr, &size, &t);
        return statusText(s) + (name && name->string() ? " " + *name->string() : std::string());
    };
}

Probe customNameGet(AudioObjectID object, AudioObjectPropertyAddress a, uint32_t id) {
    return [=](AudioHardwareBackend& b) {
        PlistRef qualifier = makeEnvelopeRef(PlistValue(toBytes(id)));
        PlistRef answer;
        UInt32 size = kReferenceDataSize;
        OSStatus s = b.getPropertyData(object, a, kReferenceDataSize, &qualifier, &size, &answer);
        const PlistValue* payload = envelopePayload(answer);
        return statusText(s) + (payload && payload->string() ? " " + *payload->string() : std::string());
    };
}

Probe customSet(AudioObjectID object, AudioObjectPropertyAddress a, PlistValue payload) {
    return [=](AudioHardwareBackend& b) {
        PlistRef envelope = makeEnvelopeRef(payload);
        std::string out = statusText(b.setPropertyData(object, a, 0, nullptr, kReferenceDataSize, &envelope));
        return out + " then " + customGet(object, a)(b);
    };
}

Probe bytesSet(AudioObjectID object, AudioObjectPropertyAddress a, Bytes data) {
    return [=](AudioHardwareBackend& b) {
        return statusText(b.setPropertyData(object, a, 0, nullptr, static_cast<UInt32>(data.size()), data.data()));
    };
}

Probe sizeAndSettable(AudioObjectID object, AudioObjectPropertyAddress a) {
    return [=](AudioHardwareBackend& b) {
        UInt32 size = 0;
        bool settable = false;
        OSStatus s1 = b.getPropertyDataSize(object, a, 0, nullptr, &size);
        OSStatus s2 = b.isPropertySettable(object, a, &settable);
        return statusText(s1) + " " + std::to_string(size) + " " + statusText(s2) + " " + std::to_string(settable) +
               " has " + std::to_string(b.hasProperty(object, a));
    };
}

TEST_F(SharedServer, EveryKindOfCallAnswersAsTheEmbeddedEmulator) {
    const std::string scenario = "FacetA+Chorale2";
    ServerThread server(scenario, path);
    ASSERT_TRUE(server.start());
    AudioHardware clientHardware;
    auto client = connect(clientHardware);
    ASSERT_TRUE(client);
    // A second emulator of the same scenario answers in-process, for comparison.
    AudioHardware embeddedHardware;
    auto embedded = Emulator::create(*Scenario::parse(scenario), loop.loop(), true, embeddedHardware);
    const AudioObjectID device = embedded->systemDevices().at(0);
    const uint32_t unit1 = embedded->unitIDs(device).at(1);
    const auto el = [&](uint32_t local) { return cat::subDeviceElement(unit1, local); };
    const auto glob = cat::kScopeGlobal;

    const std::vector<std::pair<const char*, Probe>> probes = {
        {"custom number", customGet(device, {cat::kInputGain, kAudioObjectPropertyScopeInput, el(1)})},
        {"custom range", customGet(device, {cat::kInputGainRange, kAudioObjectPropertyScopeInput, el(1)})},
        {"custom text", customGet(device, {cat::kSystemStatusText, glob, 0})},
        {"custom dictionary", customGet(device, {cat::kVersionInfo, glob, 0})},
        {"custom id list", customGet(device, {cat::kMainOutModeIDs, glob, el(1)})},
        {"custom name for id", customNameGet(device, {cat::kMainOutModeNames, glob, el(1)}, 3)},
        {"custom name for an unknown id", customNameGet(device, {cat::kMainOutModeNames, glob, el(1)}, 999)},
        {"meter block", customDataLength(device, {cat::kMeterData, glob, el(0)})},
        {"owned objects", bytesGet(kAudioObjectSystemObject, {cat::kOwnedObjects, glob, 0}, 64)},
        {"owned objects, short buffer", bytesGet(kAudioObjectSystemObject, {cat::kOwnedObjects, glob, 0}, 6)},
        {"sample rate", bytesGet(device, {cat::kNominalSampleRate, glob, 0}, 8)},
        {"sample rate, 4-byte buffer", bytesGet(device, {cat::kNominalSampleRate, glob, 0}, 4)},
        {"device name", referenceGet(device, {cat::kObjectName, glob, 0})},
        {"device name, wrong size", referenceGet(device, {cat::kObjectName, glob, 0}, 4)},
        {"clock source name", translationGet(device, {cat::kClockSourceNameForID, glob, 0}, 1)},
        {"unknown object", bytesGet(4242, {cat::kOwnedObjects, glob, 0}, 8)},
        {"unknown property", bytesGet(device, {fourCC("QQQQ"), glob, 0}, 8)},
        {"custom cust list", bytesGet(device, {cat::kCustomPropertyInfoList, glob, 0}, 4096)},
        {"sizes and settable", sizeAndSettable(device, {cat::kInputGain, kAudioObjectPropertyScopeInput, el(1)})},
        {"sizes of a name", sizeAndSettable(device, {cat::kClockSourceNameForID, glob, 0})},
        {"custom set", customSet(device, {cat::kInputGain, kAudioObjectPropertyScopeInput, el(1)},
                                 PlistValue(toBytes<uint32_t>(33)))},
        {"custom set of a wrong size", customSet(device, {cat::kInputGain, kAudioObjectPropertyScopeInput, el(1)},
                                                 PlistValue(Bytes{1, 2}))},
        {"custom set of a text", customSet(device, {cat::kChannelName, kAudioObjectPropertyScopeInput, el(1)},
                                           PlistValue("Kick"))},
        {"selection set to a stranger", customSet(device, {cat::kMainOutMode, glob, el(1)}, PlistValue(toBytes<uint32_t>(77)))},
        {"sample rate set", bytesSet(device, {cat::kNominalSampleRate, glob, 0}, toBytes<double>(48000.0))},
        {"sample rate set, 4 bytes", bytesSet(device, {cat::kNominalSampleRate, glob, 0}, toBytes<uint32_t>(48000))},
    };
    for (const auto& [what, probe] : probes) {
        const std::string expected = probe(*embedded);
        EXPECT_EQ(probe(*client), expected) << what;
    }
    // Writes reached the server's own emulator.
    auto gain = server.emulator()->value(device, {cat::kInputGain, kAudioObjectPropertyScopeInput, el(1)});
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->asUInt32(), 33u);
}

TEST_F(SharedServer, CallsFromManyThreadsGetTheirOwnReplies) {
    ServerThread server("FacetC", path);
    ASSERT_TRUE(server.start());
    AudioHardware hardware;
    auto client = connect(hardware);
    ASSERT_TRUE(client);
    const AudioObjectID device = server.emulator()->systemDevices().at(0);
    const uint32_t unit = server.emulator()->unitIDs(device).at(0);
    // Each thread writes and reads back its own input's gain over the one connection.
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0}, failures{0};
    for (uint32_t input = 1; input <= 4; ++input) {
        threads.emplace_back([&, input] {
            const AudioObjectPropertyAddress a{cat::kInputGain, kAudioObjectPropertyScopeInput,
                                               cat::subDeviceElement(unit, input)};
            for (uint32_t i = 0; i < 100; ++i) {
                const uint32_t value = (input * 7 + i) % 60;
                PlistRef in = makeEnvelopeRef(PlistValue(toBytes(value)));
                PlistRef out;
                UInt32 size = kReferenceDataSize;
                if (client->setPropertyData(device, a, 0, nullptr, kReferenceDataSize, &in) != 0 ||
                    client->getPropertyData(device, a, 0, nullptr, &size, &out) != 0) {
                    ++failures;
                    continue;
                }
                const PlistValue* payload = envelopePayload(out);
                if (!payload || !payload->data() || fromBytes<uint32_t>(*payload->data()) != value) ++mismatches;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mismatches, 0);
    client->stop();
}

TEST_F(SharedServer, NoticesReachEveryClientOnceAndUnplugIsSeenByAll) {
    ServerThread server("FacetA+FacetB", path);
    ASSERT_TRUE(server.start());
    const AudioObjectID device = server.emulator()->systemDevices().at(0);
    const uint32_t unit0 = server.emulator()->unitIDs(device).at(0);
    const AudioObjectPropertyAddress gain{cat::kInputGain, kAudioObjectPropertyScopeInput, cat::subDeviceElement(unit0, 1)};

    struct Listener {
        AudioHardware hardware;
        std::shared_ptr<SharedAudioServerBackend> client;
        std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>> seen;
    };
    std::vector<std::unique_ptr<Listener>> listeners;
    for (int i = 0; i < 2; ++i) {
        auto l = std::make_unique<Listener>();
        l->client = connect(l->hardware);
        ASSERT_TRUE(l->client);
        l->hardware.setBackend(l->client);
        for (auto [object, address] : {std::pair{device, gain},
                                       // Two listeners that both match a gain change: still one call each.
                                       std::pair{device, AudioObjectPropertyAddress{kAudioObjectPropertySelectorWildcard,
                                                                                    kAudioObjectPropertyScopeWildcard,
                                                                                    kAudioObjectPropertyElementWildcard}},
                                       std::pair{AudioObjectID{kAudioObjectSystemObject},
                                                 AudioObjectPropertyAddress{cat::kOwnedObjects, cat::kScopeGlobal, 0}}}) {
            auto* seen = &l->seen;
            const AudioObjectID owner = object;  // a plain copy: lambdas cannot capture a binding everywhere
            ASSERT_EQ(l->hardware.addListener(object, address, &loop.loop(),
                                              makeListenerBlock([seen, owner](UInt32 n, const AudioObjectPropertyAddress* a) {
                                                  for (UInt32 k = 0; k < n; ++k) seen->push_back({owner, a[k]});
                                              })),
                      0);
        }
        listeners.push_back(std::move(l));
    }
    auto count = [](const Listener& l, AudioObjectID object, uint32_t selector) {
        return std::count_if(l.seen.begin(), l.seen.end(),
                             [&](const auto& s) { return s.first == object && s.second.mSelector == selector; });
    };

    // A write by the first client is echoed to both: the gain listener and the wildcard listener.
    PlistRef envelope = makeEnvelopeRef(PlistValue(toBytes<uint32_t>(30)));
    ASSERT_EQ(listeners[0]->client->setPropertyData(device, gain, 0, nullptr, kReferenceDataSize, &envelope), 0);
    ASSERT_TRUE(waitFor([&] { return count(*listeners[0], device, cat::kInputGain) == 2 && count(*listeners[1], device, cat::kInputGain) == 2; }));

    std::string text;
    ASSERT_EQ(listeners[0]->client->control({"unplug", "1"}, &text), 0) << text;
    ASSERT_TRUE(waitFor([&] {
        return count(*listeners[0], kAudioObjectSystemObject, cat::kOwnedObjects) == 1 &&
               count(*listeners[1], kAudioObjectSystemObject, cat::kOwnedObjects) == 1 &&
               count(*listeners[1], device, cat::kUnitList) == 1;
    }));
    EXPECT_EQ(server.emulator()->unitIDs(device).size(), 1u);
    ASSERT_EQ(listeners[1]->client->control({"plug", "1"}, &text), 0) << text;
    ASSERT_TRUE(waitFor([&] {
        return count(*listeners[0], kAudioObjectSystemObject, cat::kOwnedObjects) == 2 &&
               count(*listeners[1], device, cat::kUnitList) == 2;
    }));
    EXPECT_EQ(server.emulator()->unitIDs(device).size(), 2u);

    // A new trim range brings the trim inside it, both announced.
    const AudioObjectPropertyAddress trim{cat::kTrim, cat::kScopeInput, cat::subDeviceElement(unit0, 2)};
    ASSERT_TRUE(server.emulator()->changeFromUnit(device, trim, EmulatedValue::f64(-6)));
    ASSERT_EQ(listeners[0]->client->control({"range", "0", "input", "2", "trim", "0", "24"}, &text), 0) << text;
    EXPECT_EQ(server.emulator()->value(device, trim), EmulatedValue::f64(0));
    EXPECT_EQ(server.emulator()->value(device, {cat::kTrimRange, cat::kScopeInput, trim.mElement}), EmulatedValue::range(0, 24));

    // The other commands, and a wrong one.
    EXPECT_EQ(listeners[0]->client->control({"offline", "0", "on"}, &text), 0) << text;
    EXPECT_EQ(server.emulator()->unit(unit0)->offline, true);
    EXPECT_EQ(listeners[0]->client->control({"driver-dialog", "Please", "restart"}, &text), 0) << text;
    auto dialog = server.emulator()->value(device, {cat::kDriverDialogBox, cat::kScopeGlobal, 0});
    ASSERT_TRUE(dialog);
    EXPECT_EQ(*dialog->object().get("messageText")->string(), "Please restart");
    EXPECT_EQ(listeners[0]->client->control({"status"}, &text), 0);
    EXPECT_NE(text.find("unit 1: 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("offline"), std::string::npos) << text;
    // Bad words and units that do not exist are told apart from what cannot be done now: the
    // command line answers the first with status 2, the other with 1.
    const std::pair<std::vector<std::string>, OSStatus> refused[] = {
        {{"unplug", "7"}, kAudioHardwareBadObjectError},
        {{"plug", "0"}, kAudioHardwareIllegalOperationError},
        {{"offline", "0", "maybe"}, kAudioHardwareUnsupportedOperationError},
        {{"range", "0", "input", "2", "trim", "5", "1"}, kAudioHardwareUnsupportedOperationError},
        {{"range", "0", "output", "1", "gain", "0", "60"}, kAudioHardwareUnsupportedOperationError},
        {{"range", "7", "input", "1", "trim", "0", "24"}, kAudioHardwareBadObjectError},
        {{"range", "0", "input", "999", "trim", "0", "24"}, kAudioHardwareBadObjectError},
        {{"frobnicate"}, kAudioHardwareUnsupportedOperationError},
        {{}, kAudioHardwareUnsupportedOperationError}};
    for (const auto& [bad, status] : refused) {
        EXPECT_EQ(listeners[0]->client->control(bad, &text), status) << (bad.empty() ? "" : bad[0]);
        EXPECT_FALSE(text.empty());
    }
    for (auto& l : listeners) {
        l->hardware.removeAllListeners();
        l->client->stop();
    }
}

// Each address listened to is one subscription at the server, however many listen to it; the
// subscriptions of an object the server took go without waiting, and one it refuses (here: past
// the client's cap of two) leaves the client's books, so that the next listener of the address
// asks the server again and hears its notices.
TEST_F(SharedServer, AnAddressIsSubscribedOnceAndARefusedSubscriptionLeavesTheBooks) {
    EmulatorServer::Limits limits;
    limits.maxSubscriptions = 2;
    ServerThread server("FacetA+FacetB", path, limits);
    ASSERT_TRUE(server.start());
    const AudioObjectID device = server.emulator()->systemDevices().at(0);
    const AudioObjectPropertyAddress gain{cat::kInputGain, kAudioObjectPropertyScopeInput,
                                          cat::subDeviceElement(server.emulator()->unitIDs(device).at(0), 1)};
    const AudioObjectPropertyAddress units{cat::kUnitList, cat::kScopeGlobal, 0};
    const AudioObjectPropertyAddress name{cat::kObjectName, cat::kScopeGlobal, 0};
    const AudioObjectPropertyAddress status{cat::kSystemStatusText, cat::kScopeGlobal, 0};
    AudioHardware hardware;
    auto client = connect(hardware);
    ASSERT_TRUE(client);
    hardware.setBackend(client);
    auto atServer = [&](HALCall::Op op, uint32_t selector) {
        return server.emulator()->log().calls(op, selector).size();
    };
    // A read's answer comes after the answers to everything sent before it.
    auto settled = [&] {
        UInt32 size = 0;
        return client->getPropertyDataSize(device, name, 0, nullptr, &size);
    };
    std::vector<int> heard(4, 0);
    std::vector<AudioObjectPropertyListenerBlock> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(makeListenerBlock([&heard, i](UInt32, const AudioObjectPropertyAddress*) { ++heard[i]; }));

    // Three listeners of the gain and one of the unit list: two subscriptions, within the cap.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(hardware.addListener(device, gain, &loop.loop(), blocks[i]), 0);
    ASSERT_EQ(hardware.addListener(device, units, &loop.loop(), blocks[3]), 0);
    ASSERT_EQ(settled(), 0);
    EXPECT_EQ(atServer(HALCall::Op::AddListener, cat::kInputGain), 1u);
    EXPECT_EQ(atServer(HALCall::Op::AddListener, cat::kUnitList), 1u);
    PlistRef envelope = makeEnvelopeRef(PlistValue(toBytes<uint32_t>(30)));
    ASSERT_EQ(client->setPropertyData(device, gain, 0, nullptr, kReferenceDataSize, &envelope), 0);
    ASSERT_TRUE(waitFor([&] { return heard[0] == 1 && heard[1] == 1 && heard[2] == 1; }));
    // The subscription ends with the address's last listener.
    ASSERT_EQ(hardware.removeListener(device, gain, &loop.loop(), blocks[0]), 0);
    ASSERT_EQ(hardware.removeListener(device, gain, &loop.loop(), blocks[1]), 0);
    ASSERT_EQ(settled(), 0);
    EXPECT_EQ(atServer(HALCall::Op::RemoveListener, cat::kInputGain), 0u);
    ASSERT_EQ(hardware.removeListener(device, gain, &loop.loop(), blocks[2]), 0);
    ASSERT_EQ(settled(), 0);
    EXPECT_EQ(atServer(HALCall::Op::RemoveListener, cat::kInputGain), 1u);

    // The name takes the second place; the status text, past the cap, is refused unwaited.
    ASSERT_EQ(hardware.addListener(device, name, &loop.loop(), blocks[0]), 0);
    ASSERT_EQ(hardware.addListener(device, status, &loop.loop(), blocks[1]), 0);
    ASSERT_EQ(settled(), 0);
    EXPECT_EQ(atServer(HALCall::Op::AddListener, cat::kSystemStatusText), 0u);
    // With the name's place free, the status text's next listener is subscribed and hears it.
    ASSERT_EQ(hardware.removeListener(device, name, &loop.loop(), blocks[0]), 0);
    ASSERT_EQ(hardware.addListener(device, status, &loop.loop(), blocks[2]), 0);
    ASSERT_EQ(settled(), 0);
    EXPECT_EQ(atServer(HALCall::Op::AddListener, cat::kSystemStatusText), 1u);
    std::string text;
    ASSERT_EQ(client->control({"offline", "0", "on"}, &text), 0) << text;
    EXPECT_TRUE(waitFor([&] { return heard[2] == 1; }));
    hardware.removeAllListeners();
    client->stop();
}

TEST_F(SharedServer, AnAddressKeepsItsShapeWhileItsUnitIsAway) {
    ServerThread server("FacetA+FacetB", path);
    ASSERT_TRUE(server.start());
    const AudioObjectID device = server.emulator()->systemDevices().at(0);
    const AudioObjectPropertyAddress gain{cat::kInputGain, kAudioObjectPropertyScopeInput,
                                          cat::subDeviceElement(server.emulator()->unitIDs(device).at(0), 1)};
    AudioHardware hardware;
    auto client = connect(hardware);
    ASSERT_TRUE(client);
    hardware.setBackend(client);
    auto requests = [&] {
        uint64_t n = 0;
        server.run([&](EmulatorServer& s, Emulator&, AudioHardware&) { n = s.requestCount(); });
        return n;
    };
    auto read = [&] {
        PlistRef value;
        UInt32 size = kReferenceDataSize;
        return client->getPropertyData(device, gain, 0, nullptr, &size, &value);
    };
    ASSERT_EQ(read(), 0);
    // However the unit is away, its return is read in one question, not a question of shape first.
    struct Away {
        std::vector<std::string> leave, back;
    } ways[] = {{{"unplug", "0"}, {"plug", "0"}}, {{"offline", "0", "on"}, {"offline", "0", "off"}}};
    for (const auto& way : ways) {
        std::string text;
        ASSERT_EQ(client->control(way.leave, &text), 0) << text;
        EXPECT_NE(read(), 0) << way.leave[0];
        ASSERT_EQ(client->control(way.back, &text), 0) << text;
        const uint64_t before = requests();
        EXPECT_EQ(read(), 0) << way.back[0];
        EXPECT_EQ(requests() - before, 1u) << way.back[0];
    }
    client->stop();
}

TEST_F(SharedServer, ServerGoneAnswersNotRunningAndTheClientComesBackWithIt) {
    auto server = std::make_unique<ServerThread>("FacetC", path);
    ASSERT_TRUE(server->start());
    AudioHardware hardware;
    auto client = connect(hardware);
    ASSERT_TRUE(client);
    hardware.setBackend(client);
    const AudioObjectID device = server->emulator()->systemDevices().at(0);
    const uint32_t unit0 = server->emulator()->unitIDs(device).at(0);
    const AudioObjectPropertyAddress gain{cat::kInputGain, kAudioObjectPropertyScopeInput, cat::subDeviceElement(unit0, 1)};
    int owned = 0, gains = 0, restarts = 0;
    hardware.addListener(kAudioObjectSystemObject, {cat::kOwnedObjects, cat::kScopeGlobal, 0}, &loop.loop(),
                         makeListenerBlock([&](UInt32, const AudioObjectPropertyAddress*) { ++owned; }));
    hardware.addListener(kAudioObjectSystemObject, {kAudioHardwarePropertyServiceRestarted, cat::kScopeGlobal, 0},
                         &loop.loop(), makeListenerBlock([&](UInt32, const AudioObjectPropertyAddress*) { ++restarts; }));
    hardware.addListener(device, gain, &loop.loop(), makeListenerBlock([&](UInt32, const AudioObjectPropertyAddress*) { ++gains; }));

    server->stop();
    ASSERT_TRUE(waitFor([&] { return owned == 1; }));
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(restarts, 0);
    // Without a server the system owns nothing: the programs find no hardware (not an error that
    // would leave their device lists as they were), while every other call fails.
    const AudioObjectPropertyAddress ownd{cat::kOwnedObjects, cat::kScopeGlobal, 0};
    UInt32 size = 64;
    Bytes buffer(64);
    EXPECT_EQ(client->getPropertyDataSize(kAudioObjectSystemObject, ownd, 0, nullptr, &size), 0);
    EXPECT_EQ(size, 0u);
    size = 64;
    EXPECT_EQ(client->getPropertyData(kAudioObjectSystemObject, ownd, 0, nullptr, &size, buffer.data()), 0);
    EXPECT_EQ(size, 0u);
    size = 64;
    EXPECT_EQ(client->getPropertyData(device, ownd, 0, nullptr, &size, buffer.data()), kAudioHardwareNotRunningError);
    // Retries go by the loop's clock: nothing answers yet.
    clock.advance(1.0);
    loop.loop().runUntilIdle();
    EXPECT_FALSE(client->isConnected());

    server = std::make_unique<ServerThread>("FacetC", path);
    ASSERT_TRUE(server->start());
    // The next try comes a second of the loop's clock after the last one.
    for (int i = 0; i < 100 && owned < 2; ++i) {
        clock.advance(1.0);
        loop.loop().runUntil([&] { return owned == 2; }, std::chrono::milliseconds(50));
    }
    ASSERT_EQ(owned, 2);
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(restarts, 1) << "a new server run is announced, its IDs may name other objects";
    // The listener's address was subscribed again: a write on the new server reaches it.
    PlistRef envelope = makeEnvelopeRef(PlistValue(toBytes<uint32_t>(40)));
    ASSERT_EQ(client->setPropertyData(device, gain, 0, nullptr, kReferenceDataSize, &envelope), 0);
    ASSERT_TRUE(waitFor([&] { return gains == 1; }));
    hardware.removeAllListeners();
    client->stop();
}

// The wake-ups so far (voluntary context switches) of this process's threads named `name`.
uint64_t wakeUpsOfThreadsNamed(const std::string& name) {
    uint64_t total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        if (!std::getline(comm, taskName) || taskName != name) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stoull(line.substr(24));
    }
    return total;
}

// The meter blocks of the two units of a two-unit server, and each one's length as read one by
// one (the two models differ).
struct TwoBlocks {
    AudioObjectID device = 0;
    std::vector<uint32_t> unitIDs;
    AudioObjectPropertyAddress blocks[2]{};
    std::vector<std::string> lengths;
};

TwoBlocks twoBlocksOf(ServerThread& server, AudioHardwareBackend& client) {
    TwoBlocks two;
    two.device = server.emulator()->systemDevices().at(0);
    two.unitIDs = server.emulator()->unitIDs(two.device);
    for (size_t i = 0; i < 2 && i < two.unitIDs.size(); ++i) {
        two.blocks[i] = {cat::kMeterData, cat::kScopeGlobal, two.unitIDs[i] & 0xFF000000u};
        two.lengths.push_back(customDataLength(two.device, two.blocks[i])(client));
    }
    two.lengths.resize(2);
    return two;
}

uint64_t requestsOf(ServerThread& server) {
    uint64_t n = 0;
    server.run([&](EmulatorServer& s, Emulator&, AudioHardware&) { n = s.requestCount(); });
    return n;
}

// A polled read as the device model takes it: its status and the length of its block, passed as
// it came or in its envelope.
std::string readText(const AudioReferenceRead& r) {
    size_t length = r.size;
    if (!r.bytes) {
        const PlistValue* payload = envelopePayload(r.value);
        length = payload && payload->data() ? payload->data()->size() : 0;
    }
    return statusText(r.status) + " " + std::to_string(length);
}

// The meter blocks of all units come by subscription: once subscribed, the server sends every
// block of every subscribing client at the client's interval, one message a tick, and a call
// asks for nothing; it takes the latest blocks as they came, without a value made of them, from
// a connection that no thread waits on. Other addresses subscribe anew; a subscription is renewed
// about once a second. Every client gets its own; once the server is gone, the reads fail.
TEST_F(SharedServer, MeterBlocksComeUnaskedToEveryClientAtItsIntervalAndEndWithTheServer) {
    auto server = std::make_unique<ServerThread>("FacetA+FacetB", path);
    ASSERT_TRUE(server->start());
    AudioHardware hardware, otherHardware;
    auto client = connect(hardware);
    auto other = connect(otherHardware);
    ASSERT_TRUE(client && other);
    const TwoBlocks two = twoBlocksOf(*server, *client);
    ASSERT_EQ(two.unitIDs.size(), 2u);
    ASSERT_NE(two.lengths[0], two.lengths[1]);
    const AudioObjectID device = two.device;
    const auto& unitIDs = two.unitIDs;
    const auto& blocks = two.blocks;
    const auto& lengths = two.lengths;
    auto requests = [&] { return requestsOf(*server); };
    auto poll = [&](SharedAudioServerBackend& backend, size_t count, std::chrono::milliseconds interval) {
        std::vector<AudioReferenceRead> reads;
        for (size_t i = 0; i < count; ++i) reads.push_back({blocks[i], -1, nullptr});
        backend.getPolledReferences(device, reads, interval);
        std::vector<std::string> answers;
        for (const auto& r : reads) {
            answers.push_back(readText(r));
            EXPECT_TRUE(r.status || (r.bytes && !r.value)) << "a block passed as it came";
        }
        return answers;
    };
    const std::chrono::milliseconds interval(50);
    const uint64_t start = requests();
    const uint64_t readerWakeUps = wakeUpsOfThreadsNamed(SharedAudioServerBackend::kReaderThreadName);
#ifndef ZELMAR_NO_COUNTED_NEW
    // Once both sides' buffers have grown, a stretch of ticks within a renewal allocates nothing
    // for the blocks: none in the program's calls, none on the server's side (here the same
    // process; its run loop keeps its list of due timers from tick to tick). The server's call log
    // is off, as zelmar-emulator runs it.
    server->run([](EmulatorServer&, Emulator& e, AudioHardware&) { e.log().setEnabled(false); });
    for (int tick = 0; tick < 3; ++tick) {
        poll(*client, 2, interval);
        std::this_thread::sleep_for(interval);
    }
    std::vector<AudioReferenceRead> reused{{blocks[0], -1, nullptr}, {blocks[1], -1, nullptr}};
    const auto startedAt = std::chrono::steady_clock::now();
    const uint64_t allocated = allocations.load(), calls = threadAllocations;
    for (int tick = 0; tick < 8; ++tick) {
        client->getPolledReferences(device, reused, interval);
        EXPECT_EQ(threadAllocations - calls, 0u) << "tick " << tick;
        std::this_thread::sleep_for(interval);
    }
    const uint64_t serverTicks = static_cast<uint64_t>((std::chrono::steady_clock::now() - startedAt) / interval);
    EXPECT_EQ(allocations.load() - allocated, 0u) << "in " << serverTicks << " ticks of the server";
    EXPECT_EQ(readText(reused[1]), lengths[1]);
#endif
    // A word pinned at the server meanwhile reaches the client with the next blocks.
    std::vector<AudioReferenceRead> first{{blocks[0], -1, nullptr}, {blocks[1], -1, nullptr}};
    for (int tick = 0; tick < 16; ++tick) {
        EXPECT_EQ(poll(*client, 2, interval), lengths) << "tick " << tick;
        EXPECT_EQ(poll(*other, 2, interval), lengths) << "tick " << tick;
        if (tick == 4) server->run([&](EmulatorServer&, Emulator& e, AudioHardware&) { e.setMeterWord(unitIDs[0], 0, 200); });
        std::this_thread::sleep_for(interval);
    }
    client->getPolledReferences(device, first, interval);
    ASSERT_TRUE(first[0].bytes && first[0].size >= cat::kMeterHeaderSize + 2);
    uint16_t word;
    std::memcpy(&word, first[0].bytes + cat::kMeterHeaderSize, 2);
    EXPECT_EQ(word, 200) << "the latest block the server sent";
    // Each client greets over its polling connection and subscribes, and renews once a second.
    EXPECT_LE(requests() - start, 2u * (2 + 2));
    EXPECT_LE(wakeUpsOfThreadsNamed(SharedAudioServerBackend::kReaderThreadName) - readerWakeUps, 2u)
        << "the blocks wake the reader thread";

    const uint64_t before = requests();
    EXPECT_EQ(poll(*client, 1, interval), std::vector<std::string>{lengths[0]}) << "other reads subscribe anew";
    EXPECT_EQ(requests() - before, 1u);

    server->stop();
    for (int i = 0; i < 400 && client->isConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(client->isConnected());
    EXPECT_EQ(poll(*client, 2, interval), std::vector<std::string>(2, statusText(kAudioHardwareNotRunningError) + " 0"));
    client->stop();
    other->stop();
}

// A block that several clients subscribed is made once a tick, and they all get those bytes: three
// clients of the same two blocks cost the server two blocks a tick, not six.
TEST_F(SharedServer, AMeterTickMakesEachBlockOnceForAllTheClientsThatSubscribedIt) {
    auto server = std::make_unique<ServerThread>("FacetA+FacetB", path);
    ASSERT_TRUE(server->start());
    AudioHardware hardware[3];
    std::vector<std::shared_ptr<SharedAudioServerBackend>> clients;
    for (auto& h : hardware) clients.push_back(connect(h));
    for (const auto& c : clients) ASSERT_TRUE(c);
    const TwoBlocks two = twoBlocksOf(*server, *clients[0]);
    ASSERT_EQ(two.unitIDs.size(), 2u);
    const std::chrono::milliseconds interval(50);
    auto poll = [&](SharedAudioServerBackend& client) {
        std::vector<AudioReferenceRead> reads{{two.blocks[0], -1, nullptr}, {two.blocks[1], -1, nullptr}};
        client.getPolledReferences(two.device, reads, interval);
        std::vector<std::string> answers;
        for (const auto& r : reads) answers.push_back(readText(r));
        return answers;
    };
    for (const auto& c : clients) ASSERT_EQ(poll(*c), two.lengths);
    auto blocksMade = [&] {
        size_t n = 0;
        server->run([&](EmulatorServer&, Emulator& e, AudioHardware&) { n = e.log().calls(HALCall::Op::Get, cat::kMeterData).size(); });
        return n;
    };
    const size_t before = blocksMade();
    const auto startedAt = std::chrono::steady_clock::now();
    for (int tick = 0; tick < 10; ++tick) {
        std::this_thread::sleep_for(interval);
        for (const auto& c : clients) EXPECT_EQ(poll(*c), two.lengths) << "tick " << tick;
    }
    const size_t made = blocksMade() - before;
    const auto serverTicks = static_cast<size_t>((std::chrono::steady_clock::now() - startedAt) / interval) + 2;
    // A renewal of each client's subscription, answered with blocks made for it, may fall in between.
    EXPECT_LE(made, 2 * serverTicks + 2 * clients.size()) << serverTicks << " ticks of the server";
    EXPECT_GE(made, 2u) << "the blocks were made";
    for (const auto& c : clients) c->stop();
}

// A server that takes no meter subscription (here: none at all) is polled with one request a
// tick: each call is answered from the read its predecessor asked for ahead, over a connection of
// their own that no thread waits on, so the answers wake nothing. A call that finds that read
// older than two intervals or for other addresses reads now. Once the server is gone, nothing
// read ahead of it answers.
TEST_F(SharedServer, PolledReadsOfAServerWithoutMeterSubscriptionsCostOneRequestATick) {
    EmulatorServer::Limits noMeterSubscriptions;
    noMeterSubscriptions.maxMeterObjects = 0;
    auto server = std::make_unique<ServerThread>("FacetA+FacetB", path, noMeterSubscriptions);
    ASSERT_TRUE(server->start());
    AudioHardware hardware;
    auto client = connect(hardware);
    ASSERT_TRUE(client);
    const TwoBlocks two = twoBlocksOf(*server, *client);
    ASSERT_EQ(two.unitIDs.size(), 2u);
    ASSERT_NE(two.lengths[0], two.lengths[1]);
    const AudioObjectID device = two.device;
    const auto& blocks = two.blocks;
    const auto& lengths = two.lengths;
    auto requests = [&] { return requestsOf(*server); };
    // The count once the server has seen `expected` requests, and a moment later (nothing more came).
    auto settledRequests = [&](uint64_t expected) {
        for (int i = 0; i < 200 && requests() < expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return requests();
    };
    std::vector<AudioReferenceRead> reads;
    auto poll = [&](size_t count, std::chrono::milliseconds interval) {
        reads.clear();
        for (size_t i = 0; i < count; ++i) reads.push_back({blocks[i], -1, nullptr});
        client->getPolledReferences(device, reads, interval);
        std::vector<std::string> answers;
        for (const auto& r : reads) answers.push_back(readText(r));
        return answers;
    };
    const std::chrono::milliseconds interval(100);

    uint64_t start = requests();
    const uint64_t readerWakeUps = wakeUpsOfThreadsNamed(SharedAudioServerBackend::kReaderThreadName);
    EXPECT_EQ(poll(2, interval), lengths) << "the first call reads now";
    for (int tick = 1; tick < 10; ++tick) {
        std::this_thread::sleep_for(interval);
        EXPECT_EQ(poll(2, interval), lengths) << "tick " << tick;
    }
    // The first tick greets over the polling connection, is refused its subscription and reads
    // now, then one request a tick (a tick or two more on a busy machine).
    EXPECT_LE(settledRequests(start + 13) - start, 15u);
    EXPECT_LE(wakeUpsOfThreadsNamed(SharedAudioServerBackend::kReaderThreadName) - readerWakeUps, 2u)
        << "the answers to the polled reads wake the reader thread";

    start = requests();
    std::this_thread::sleep_for(3 * interval);
    EXPECT_EQ(poll(2, interval), lengths);
    EXPECT_EQ(settledRequests(start + 2) - start, 2u) << "a read ahead older than two intervals is read again";
    start = requests();
    EXPECT_EQ(poll(1, interval), std::vector<std::string>{lengths[0]});
    EXPECT_EQ(settledRequests(start + 2) - start, 2u) << "other reads are read now";

    // The last call asked ahead; the server goes once it has answered, before anything reads it.
    server->stop();
    for (int i = 0; i < 400 && client->isConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(client->isConnected());
    EXPECT_EQ(poll(1, interval), std::vector<std::string>{statusText(kAudioHardwareNotRunningError) + " 0"});
    EXPECT_EQ(poll(2, interval), std::vector<std::string>(2, statusText(kAudioHardwareNotRunningError) + " 0"));
    client->stop();
}

// A server that takes no second connection (here: no more clients) is polled over the first,
// with its reads still asked for ahead.
TEST_F(SharedServer, PolledReadsGoOverTheFirstConnectionWhenTheServerTakesNoSecond) {
    EmulatorServer::Limits oneClient;
    oneClient.maxClients = 1;
    ServerThread server("FacetC", path, oneClient);
    ASSERT_TRUE(server.start());
    AudioHardware hardware;
    auto client = connect(hardware);
    ASSERT_TRUE(client);
    const AudioObjectID device = server.emulator()->systemDevices().at(0);
    const AudioObjectPropertyAddress block{cat::kMeterData, cat::kScopeGlobal, server.emulator()->unitIDs(device).at(0) & 0xFF000000u};
    const std::string length = customDataLength(device, block)(*client);
    const std::chrono::milliseconds interval(100);
    for (int tick = 0; tick < 5; ++tick) {
        std::vector<AudioReferenceRead> reads{{block, -1, nullptr}};
        client->getPolledReferences(device, reads, interval);
        const PlistValue* payload = envelopePayload(reads[0].value);
        EXPECT_EQ(statusText(reads[0].status) + " " + std::to_string(payload && payload->data() ? payload->data()->size() : 0), length)
            << "tick " << tick;
        std::this_thread::sleep_for(interval);
    }
    uint64_t requests = 0;
    server.run([&](EmulatorServer& s, Emulator&, AudioHardware&) { requests = s.requestCount(); });
    EXPECT_LE(requests, 1u + 2 + 6 + 1) << "the greeting, the block's shape and length, the first tick's read and read ahead, then one a tick";
    EXPECT_TRUE(client->isConnected());
    client->stop();
}

TEST_F(SharedServer, AProgramsAudioIOIsMadeFromTheFactsTheServerPublishes) {
    ServerThread server("FacetC", path);
    ASSERT_TRUE(server.start());
    auto client = connect(AudioHardware::shared());
    ASSERT_TRUE(client);
    AudioHardware::shared().setBackend(client);
    SharedServerAudioIO audio(loop.loop());
    auto emulator = server.emulator();
    const AudioObjectID device = emulator->systemDevices().at(0);
    auto io = AudioDeviceIORegistry::shared().get(device);
    ASSERT_TRUE(io);
    EXPECT_EQ(io->nominalSampleRate(), emulator->value(device, {cat::kNominalSampleRate, cat::kScopeGlobal, 0})->asFloat64());
    EXPECT_EQ(io->bufferFrameSize(), emulator->value(device, {cat::kBufferFrameSize, cat::kScopeGlobal, 0})->asUInt32());
    EXPECT_GT(io->channelCount(true), 0u);
    EXPECT_GT(io->channelCount(false), 0u);
    EXPECT_TRUE(AudioDeviceIORegistry::shared().get(emulator->otherDevices().at(0)));
    EXPECT_FALSE(AudioDeviceIORegistry::shared().get(kAudioObjectSystemObject));

    // A buffer size written by any program of the server reaches the IO through its notice.
    const AudioObjectPropertyAddress frames{cat::kBufferFrameSize, cat::kScopeGlobal, 0};
    const UInt32 size = 256;
    ASSERT_EQ(AudioObjectSetPropertyData(device, &frames, 0, nullptr, sizeof size, &size), 0);
    EXPECT_TRUE(waitFor([&] { return io->bufferFrameSize() == 256; }));
    io.reset();
}

// ---- Hostile clients --------------------------------------------------------------------------------

int rawConnect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

Bytes framed(const AudioServerMessage& m) { return *encodeAudioServerMessage(m, PropertyListSerialization::Format::XML); }

Bytes hello() {
    AudioServerMessage m;
    m.type = Type::Hello;
    m.object = kAudioServerWireMagic;
    m.size = kAudioServerWireVersion;
    return framed(m);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Reads what the server sends until it closes or goes quiet; answers whether it closed.
bool readUntilClosedOrQuiet(int fd, Bytes& received) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 300) <= 0) return false;
        uint8_t buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
        received.insert(received.end(), buffer, buffer + n);
    }
}

std::vector<AudioServerMessage> messagesIn(const Bytes& stream) {
    std::vector<AudioServerMessage> out;
    size_t at = 0;
    while (stream.size() - at >= 4) {
        const uint32_t length = audioServerFrameLength(stream.data() + at);
        if (stream.size() - at - 4 < length) break;
        if (auto m = decodeAudioServerMessage(stream.data() + at + 4, length, {})) out.push_back(*m);
        at += 4 + length;
    }
    return out;
}

TEST_F(SharedServer, HostileClientsGetAnErrorOrTheirConnectionClosedAndOthersAreServed) {
    EmulatorServer::Limits limits;
    limits.maxQueuedBytes = 256 * 1024;
    limits.maxSubscriptions = 4;
    ServerThread server("FacetC", path, limits);
    ASSERT_TRUE(server.start());
    AudioHardware hardware;
    auto healthy = connect(hardware);
    ASSERT_TRUE(healthy);
    const AudioObjectID device = server.emulator()->systemDevices().at(0);

    AudioServerMessage unknownType;
    unknownType.type = static_cast<Type>(99);
    unknownType.id = 5;
    AudioServerMessage bigPlistSet;
    bigPlistSet.type = Type::Set;
    bigPlistSet.object = device;
    bigPlistSet.address = {cat::kTalkBackConfiguration, cat::kScopeGlobal, 0};
    bigPlistSet.id = 6;
    // Over the message cap once serialized: the framing refuses it before the plist is read.
    Bytes oversized = framed(AudioServerMessage{});
    {
        const uint32_t length = kAudioServerMaxMessageSize + 10;
        std::memcpy(oversized.data(), &length, 4);
        oversized.resize(4 + 64);
    }
    Bytes malformedPlist = framed([&] {
        auto m = bigPlistSet;
        m.data = AudioServerDatum::ofReference(makePlistRef(PlistValue(PlistDictionary{{"a", PlistValue(1)}})));
        return m;
    }());
    // Spoil the XML inside: the decoder refuses it and the connection goes.
    for (size_t i = 40; i + 5 < malformedPlist.size(); ++i)
        if (std::memcmp(malformedPlist.data() + i, "<dict>", 6) == 0) {
            malformedPlist[i + 1] = '!';
            break;
        }
    AudioServerMessage subscribeMany;
    subscribeMany.type = Type::Subscribe;
    subscribeMany.object = device;
    subscribeMany.address = {kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard,
                             kAudioObjectPropertyElementWildcard};
    subscribeMany.size = 1000;
    subscribeMany.id = 8;
    AudioServerMessage wrongKind;  // bytes where the value is a reference: refused, nothing read as one
    wrongKind.type = Type::Set;
    wrongKind.object = device;
    wrongKind.address = {cat::kObjectName, cat::kScopeGlobal, 0};
    wrongKind.size = 8;
    wrongKind.data = AudioServerDatum::ofBytes(Bytes(8, 0x41));
    wrongKind.id = 9;

    struct Case {
        const char* what;
        Bytes bytes;
        bool closes;            // the server closes the connection
        OSStatus replyStatus;   // otherwise: the status of the one reply
    };
    const std::vector<Case> cases = {
        {"garbage", Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '\r', '\n', 0, 0}, true, 0},
        {"no greeting first", framed(unknownType), true, 0},
        {"a 4 GiB length", concat({hello(), Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}}), true, 0},
        {"a length over the cap", concat({hello(), oversized}), true, 0},
        {"a malformed body", concat({hello(), Bytes{5, 0, 0, 0, 1, 2, 3, 4, 5}}), true, 0},
        {"a malformed property list", concat({hello(), malformedPlist}), true, 0},
        {"an unknown type", concat({hello(), framed(unknownType)}), false, kAudioHardwareIllegalOperationError},
        {"too many subscriptions", concat({hello(), framed(subscribeMany)}), false, kAudioHardwareIllegalOperationError},
        {"bytes for a reference", concat({hello(), framed(wrongKind)}), false, kAudioHardwareBadPropertySizeError},
    };
    for (const auto& c : cases) {
        const int fd = rawConnect(path);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAllToSocket(fd, c.bytes.data(), c.bytes.size()));
        Bytes received;
        const bool closed = readUntilClosedOrQuiet(fd, received);
        EXPECT_EQ(closed, c.closes) << c.what;
        if (!c.closes) {
            auto replies = messagesIn(received);
            ASSERT_EQ(replies.size(), 2u) << c.what;  // the greeting's and the request's
            EXPECT_EQ(replies[1].status, c.replyStatus) << c.what;
        }
        close(fd);
        // The others are served throughout.
        bool settable = true;
        EXPECT_EQ(healthy->isPropertySettable(device, {cat::kSystemStatusText, cat::kScopeGlobal, 0}, &settable), 0)
            << c.what;
    }

    // A truncated message, then gone in the middle of it; a call, then gone before its reply.
    AudioServerMessage has;
    has.type = Type::Has;
    has.id = 1;
    has.object = device;
    for (const Bytes& bytes : {concat({hello(), Bytes{200, 0, 0, 0, 3, 1, 2}}), concat({hello(), framed(has)})}) {
        const int fd = rawConnect(path);
        sendAllToSocket(fd, bytes.data(), bytes.size());
        close(fd);
    }

    // A client that subscribes, then sends and never reads: closed once its output is over the
    // bound, and its subscriptions go with it.
    const int greedy = rawConnect(path);
    auto subscribe = subscribeMany;
    subscribe.size = 2;
    Bytes start = concat({hello(), framed(subscribe)});
    ASSERT_TRUE(sendAllToSocket(greedy, start.data(), start.size()));
    size_t listenersWhileSubscribed = 0;
    for (int i = 0; i < 50 && listenersWhileSubscribed == 0; ++i) {
        server.run([&](EmulatorServer&, Emulator&, AudioHardware& h) { listenersWhileSubscribed = h.listenerCount(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(listenersWhileSubscribed, 1u);
    fcntl(greedy, F_SETFL, O_NONBLOCK);
    AudioServerMessage meter;
    meter.type = Type::Get;
    meter.object = device;
    meter.address = {cat::kOwnedObjects, cat::kScopeGlobal, 0};
    meter.size = 60000;
    const Bytes request = framed(meter);
    bool cut = false;
    for (int i = 0; i < 200000 && !cut; ++i) {
        const ssize_t n = send(greedy, request.data(), request.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EAGAIN) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        cut = n < 0;
    }
    EXPECT_TRUE(cut);
    close(greedy);
    size_t listenersAfter = 1;
    for (int i = 0; i < 100 && listenersAfter != 0; ++i) {
        server.run([&](EmulatorServer&, Emulator&, AudioHardware& h) { listenersAfter = h.listenerCount(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(listenersAfter, 0u);
    bool settable = true;
    EXPECT_EQ(healthy->isPropertySettable(device, {cat::kSystemStatusText, cat::kScopeGlobal, 0}, &settable), 0);
    healthy->stop();
}

// What a meter subscription costs the server and what it sends: one Meters message a tick with
// every block, nothing asked for; an interval it does not take is refused; without renewal it
// lapses, and the messages stop.
TEST_F(SharedServer, AMeterSubscriptionSendsOneMessageATickUntilItLapses) {
    EmulatorServer::Limits limits;
    limits.meterLease = std::chrono::milliseconds(400);
    ServerThread server("Chorale2+Chorale2", path, limits);
    ASSERT_TRUE(server.start());
    const AudioObjectID device = server.emulator()->systemDevices().at(0);
    const auto unitIDs = server.emulator()->unitIDs(device);
    const int fd = rawConnect(path);
    ASSERT_GE(fd, 0);
    AudioServerMessage subscribe;
    subscribe.type = Type::MeterSubscribe;
    subscribe.object = device;
    for (uint32_t unit : unitIDs) subscribe.addresses.push_back({cat::kMeterData, cat::kScopeGlobal, unit & 0xFF000000u});
    subscribe.addresses.push_back({cat::kInputGain, cat::kScopeInput, 1});  // no block: fails alone
    auto refused = subscribe;
    refused.id = 7;
    refused.size = 1;  // microseconds: too often
    subscribe.id = 8;
    subscribe.size = 50'000;
    const Bytes request = concat({hello(), framed(refused), framed(subscribe)});
    ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Bytes received;
    readUntilClosedOrQuiet(fd, received);  // the lease runs out meanwhile: quiet afterwards
    const auto messages = messagesIn(received);
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[1].id, 7u);
    EXPECT_EQ(messages[1].status, kAudioHardwareIllegalOperationError);
    EXPECT_EQ(messages[2].id, 8u);
    EXPECT_EQ(messages[2].status, kAudioHardwareNoError);
    const uint32_t tag = messages[2].size;
    size_t tables = 0;
    for (size_t i = 3; i < messages.size(); ++i) {
        ASSERT_EQ(messages[i].type, Type::Meters);
        ++tables;
        const auto& table = messages[i].data.bytes;
        AudioServerMeterReader reader(table.data(), table.size());
        AudioServerMeterReader::Object object;
        ASSERT_TRUE(reader.nextObject(object));
        EXPECT_EQ(object.object, device);
        EXPECT_EQ(object.tag, tag);
        ASSERT_EQ(object.blocks, 3u);
        for (uint32_t unit : unitIDs) {
            AudioServerMeterReader::Block block;
            ASSERT_TRUE(reader.nextBlock(block));
            EXPECT_EQ(block.status, kAudioHardwareNoError);
            EXPECT_EQ(Bytes(block.data, block.data + block.size).size(), server.emulator()->meterBlock(unit).size());
        }
        AudioServerMeterReader::Block gain;
        ASSERT_TRUE(reader.nextBlock(gain));
        EXPECT_NE(gain.status, kAudioHardwareNoError);
        EXPECT_EQ(gain.size, 0u);
        EXPECT_FALSE(reader.nextObject(object));
        EXPECT_TRUE(reader.ok());
    }
    // One at once, then one every 50 ms for the 400 ms of the lease (a few fewer on a busy machine).
    EXPECT_GE(tables, 5u);
    EXPECT_LE(tables, 10u);
    close(fd);
}

// A server on this thread's loop, on the fixture's virtual clock: its ticks and deadlines come as
// the clock is moved, and a raw client reads what each step brought.
struct VirtualServer {
    VirtualServer(RunLoop& loop, const std::string& scenario, const std::string& path, EmulatorServer::Limits limits = {})
        : emulator(Emulator::create(*Scenario::parse(scenario), loop, true, hardware)),
          server(emulator, hardware, loop, limits) {
        emulator->log().setEnabled(false);  // as zelmar-emulator runs it
        std::string error;
        listening = server.listen(path, &error);
        EXPECT_TRUE(listening) << error;
    }
    AudioHardware hardware;
    std::shared_ptr<Emulator> emulator;
    EmulatorServer server;
    bool listening = false;
};

// What waits in a client's socket, without waiting; `closed` tells whether the server closed it.
std::vector<AudioServerMessage> takeWaiting(int fd, bool* closed = nullptr) {
    Bytes received;
    bool ended = false;
    for (;;) {
        uint8_t buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received.insert(received.end(), buffer, buffer + n);
            continue;
        }
        ended = n == 0 || (errno != EAGAIN && errno != EINTR);
        break;
    }
    if (closed) *closed = ended;
    return messagesIn(received);
}

size_t countOf(const std::vector<AudioServerMessage>& messages, Type type) {
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(), [&](const auto& m) { return m.type == type; }));
}

// A client gets exactly one table a tick: a renewal of its subscription is answered without one,
// new addresses are answered with their blocks at once. Each block follows its unit as it goes
// away, goes offline and comes back, however long ago the subscription looked its address up.
TEST_F(SharedServer, AMeterClientGetsOneTableATickWhateverItRenews) {
    VirtualServer shared(loop.loop(), "Chorale2+Chorale2", path);
    ASSERT_TRUE(shared.listening);
    Emulator& e = *shared.emulator;
    const AudioObjectID device = e.systemDevices().at(0);
    const auto unitIDs = e.unitIDs(device);
    ASSERT_GE(unitIDs.size(), 2u);
    const int fd = rawConnect(path);
    ASSERT_GE(fd, 0);
    AudioServerMessage subscribe;
    subscribe.type = Type::MeterSubscribe;
    subscribe.object = device;
    subscribe.size = 50'000;
    subscribe.id = 8;
    for (uint32_t unit : unitIDs) subscribe.addresses.push_back({cat::kMeterData, cat::kScopeGlobal, unit & 0xFF000000u});
    const Bytes start = concat({hello(), framed(subscribe)});
    ASSERT_TRUE(sendAllToSocket(fd, start.data(), start.size()));
    loop.loop().runUntilIdle();
    auto first = takeWaiting(fd);
    ASSERT_EQ(first.size(), 3u) << "the greeting's reply, the subscription's and its blocks at once";
    EXPECT_EQ(first[2].type, Type::Meters);

    // The statuses of the blocks in the one table of a step of 50 ms.
    auto tick = [&](const char* what) {
        clock.advance(milliseconds(50));
        const auto got = takeWaiting(fd);
        EXPECT_EQ(countOf(got, Type::Meters), 1u) << what;
        std::vector<OSStatus> statuses;
        for (const auto& m : got) {
            if (m.type != Type::Meters) continue;
            AudioServerMeterReader reader(m.data.bytes.data(), m.data.bytes.size());
            AudioServerMeterReader::Object object;
            AudioServerMeterReader::Block block;
            if (reader.nextObject(object))
                while (reader.nextBlock(block)) statuses.push_back(block.status);
        }
        return statuses;
    };
    const std::vector<OSStatus> allRead(unitIDs.size(), kAudioHardwareNoError);
    for (int n = 1; n <= 40; ++n) {
        if (n % 10 == 5) {  // renewed, as a program does about once a second
            auto renewal = subscribe;
            renewal.id = static_cast<uint32_t>(100 + n);
            const Bytes bytes = framed(renewal);
            ASSERT_TRUE(sendAllToSocket(fd, bytes.data(), bytes.size()));
        }
        EXPECT_EQ(tick("tick"), allRead) << "tick " << n;
    }

    const uint32_t second = unitIDs[1];
    std::vector<OSStatus> secondGone = allRead;
    const struct {
        const char* what;
        std::function<void()> change;
        bool secondReads;
    } changes[] = {
        {"unplugged", [&] { e.unplugUnit(second); }, false},
        {"plugged back", [&] { e.plugUnit(second); }, true},
        {"offline", [&] { e.setUnitOffline(second, true); }, false},
        {"online", [&] { e.setUnitOffline(second, false); }, true},
        {"its reads failing", [&] { e.failReads(device, subscribe.addresses[1]); }, false},
        {"its reads back", [&] { e.clearFaults(); }, true},
    };
    for (const auto& c : changes) {
        c.change();
        const auto statuses = tick(c.what);
        ASSERT_EQ(statuses.size(), unitIDs.size()) << c.what;
        EXPECT_EQ(statuses[0], kAudioHardwareNoError) << c.what;
        EXPECT_EQ(statuses[1] == kAudioHardwareNoError, c.secondReads) << c.what;
    }
    takeWaiting(fd);  // the notices of the changes, if any

    auto fewer = subscribe;
    fewer.id = 300;
    fewer.addresses.pop_back();
    const Bytes bytes = framed(fewer);
    ASSERT_TRUE(sendAllToSocket(fd, bytes.data(), bytes.size()));
    loop.loop().runUntilIdle();
    EXPECT_EQ(countOf(takeWaiting(fd), Type::Meters), 1u) << "new addresses: their blocks at once";
    EXPECT_EQ(tick("after new addresses").size(), unitIDs.size() - 1);
    close(fd);
}

// A message cut short closes its connection once its deadline has passed from the read that began
// it; more bytes of it do not move the deadline, a message finished in time is answered, and the
// next message begun gets a deadline of its own.
TEST_F(SharedServer, AMessageLeftUnfinishedClosesItsConnectionAtItsDeadline) {
    EmulatorServer::Limits limits;
    limits.unfinishedMessage = std::chrono::seconds(2);
    VirtualServer shared(loop.loop(), "FacetC", path, limits);
    ASSERT_TRUE(shared.listening);
    const AudioObjectID device = shared.emulator->systemDevices().at(0);
    AudioServerMessage has;
    has.type = Type::Has;
    has.object = device;
    has.address = {cat::kSystemStatusText, cat::kScopeGlobal, 0};
    has.id = 1;
    const Bytes request = framed(has);
    const size_t half = request.size() / 2;
    auto sendBytes = [](int fd, const uint8_t* data, size_t size) { ASSERT_TRUE(sendAllToSocket(fd, data, size)); };
    auto step = [&](double seconds) {
        loop.loop().runUntilIdle();
        clock.advance(seconds);
    };
    bool closed = false;

    const int cut = rawConnect(path);
    ASSERT_GE(cut, 0);
    const Bytes begun = concat({hello(), Bytes(request.begin(), request.begin() + static_cast<long>(half))});
    sendBytes(cut, begun.data(), begun.size());
    step(1.5);
    EXPECT_EQ(takeWaiting(cut, &closed).size(), 1u) << "the greeting's reply";
    EXPECT_FALSE(closed);
    sendBytes(cut, request.data() + half, 1);  // a byte more of it: the same deadline
    step(0.4);
    takeWaiting(cut, &closed);
    EXPECT_FALSE(closed) << "at 1.9 s";
    EXPECT_EQ(shared.server.clientCount(), 1u);
    step(0.2);
    takeWaiting(cut, &closed);
    EXPECT_TRUE(closed) << "at 2.1 s";

    const int slow = rawConnect(path);
    ASSERT_GE(slow, 0);
    sendBytes(slow, begun.data(), begun.size());
    step(1.5);
    auto second = has;
    second.id = 2;
    const Bytes next = framed(second);
    const Bytes rest = concat({Bytes(request.begin() + static_cast<long>(half), request.end()),
                               Bytes(next.begin(), next.begin() + static_cast<long>(half))});
    sendBytes(slow, rest.data(), rest.size());
    step(1.5);  // 3 s from the first message, 1.5 s into the second
    auto replies = takeWaiting(slow, &closed);
    EXPECT_FALSE(closed);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].id, 1u);
    sendBytes(slow, next.data() + half, next.size() - half);
    step(5);  // nothing unfinished: no deadline
    replies = takeWaiting(slow, &closed);
    EXPECT_FALSE(closed);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].id, 2u);
    close(cut);
    close(slow);
}

TEST_F(SharedServer, ASecondServerIsRefusedAndAStaleSocketIsReplaced) {
    // A socket file nobody answers at, as a killed server leaves it.
    {
        ASSERT_TRUE(prepareAudioServerFolder(path, nullptr));
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    ServerThread first("FacetC", path);
    ASSERT_TRUE(first.start());
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    RunLoop other(Clock::real(), "other");
    AudioHardware hardware;
    auto emulator = Emulator::create(*Scenario::parse("FacetA"), other, true, hardware);
    EmulatorServer second(emulator, hardware, other);
    std::string error;
    EXPECT_FALSE(second.listen(path, &error));
    EXPECT_NE(error.find("already"), std::string::npos) << error;
    // The first one still serves, and its socket goes with it.
    AudioHardware clientHardware;
    EXPECT_TRUE(connect(clientHardware));
    first.stop();
    EXPECT_FALSE(std::filesystem::exists(path));

    // Something that is no socket is never removed.
    { std::ofstream(path) << "notes"; }
    EXPECT_FALSE(second.listen(path, &error));
    EXPECT_NE(error.find("no socket"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::exists(path));
}

// ---- Which server a program uses ------------------------------------------------------------------

TEST_F(SharedServer, ProgramsChooseTheirEmulatorByOptionEnvironmentAndServer) {
    const char* privatePath = std::getenv("ZELMAR_EMULATOR_SOCKET");
    ASSERT_TRUE(privatePath);
    path = privatePath;
    unsetenv("ZELMAR_EMULATE");
    struct Case {
        std::vector<std::string> args;
        const char* environment;  // ZELMAR_EMULATE
        bool server;
        const char* expected;     // "shared", "embedded" or "error"
    };
    const std::vector<Case> cases = {
        {{"list"}, nullptr, false, "embedded"},
        {{"list"}, nullptr, true, "shared"},
        {{"list", "--emulate", "FacetA"}, nullptr, true, "embedded"},
        {{"list"}, "FacetA", true, "embedded"},
        {{"list", "--emulator", "embedded"}, nullptr, true, "embedded"},
        {{"list", "--emulator=shared"}, nullptr, true, "shared"},
        {{"list", "--emulator", "shared"}, "FacetA", true, "shared"},
        {{"list", "--emulator", "shared"}, nullptr, false, "error"},
        {{"list", "--emulator", "shared", "--emulate", "FacetA"}, nullptr, true, "error"},
        {{"list", "--emulator", "both"}, nullptr, true, "error"},
        {{"list", "--emulator"}, nullptr, false, "error"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ServerThread> server;
        if (c.server) {
            server = std::make_unique<ServerThread>("Chorale2", path);
            ASSERT_TRUE(server->start());
        }
        if (c.environment) setenv("ZELMAR_EMULATE", c.environment, 1);
        auto args = c.args;
        std::string error;
        std::string what;
        {
            auto inUse = startEmbeddedEmulator(args, &error);
            what = !inUse ? "error" : inUse.isShared() ? "shared" : "embedded";
            if (inUse) {
                EXPECT_EQ(args, std::vector<std::string>{"list"});
                EXPECT_TRUE(AudioHardware::shared().backend());
            } else {
                EXPECT_FALSE(error.empty());
            }
        }
        AudioHardware::shared().setBackend(nullptr);
        unsetenv("ZELMAR_EMULATE");
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(what, c.expected) << joined << (c.environment ? c.environment : "") << (c.server ? " server" : "")
                                    << " " << error;
    }
}

}  // namespace
}  // namespace zelmar::emulator::test
