// What the shared emulated audio server answers, as its clients read it: the server is another
// process, so its replies and notices are outside input. A stand-in server on a private socket
// greets the client properly, then answers each request from the input: a reply to that request
// with any status, size and datum (raw bytes, or a property list of any shape), a reply to
// another request, a notice of any addresses, a frame of any bytes, or the end of the connection.
// The client is a program's: the shared-server backend under the device model, whose devices
// manager builds its devices and reads their settings from those answers, and whose meter tick
// polls the units' meter blocks over a second connection of its own: a meter subscription, which
// the stand-in answers with meter tables of any shape (blocks of any bytes and status, counts and
// tags that fit or not, tables cut short), or, refused, one request for all blocks answered ahead.
// It must get through without a crash, a leak or a hang; when the input runs out the server goes,
// as a crash would.
#include <fuzzer/FuzzedDataProvider.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device-model/AudioDevice.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/DevicesManager.h"
#include "device-model/MeterClock.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/AudioServerSocket.h"
#include "platform/coreaudio/AudioServerWire.h"
#include "platform/coreaudio/SharedAudioServerBackend.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/fuzz/FuzzSupport.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

using namespace platform;
using zelmar::AudioDevice;
using zelmar::CoreAudioDevicesManager;
using zelmar::DeviceList;
using Type = AudioServerMessageType;

namespace {

std::filesystem::path folder;
std::string socketPath;
int listener = -1;
int clientDoneEvent = -1;  // readable once the client is done: wakes the accepting thread

struct Recorder : zelmar::devicesChangedListener {
    DeviceList current;
    void devicesAdded(const DeviceList&, const DeviceList& list) override { current = list; }
    void devicesRemoved(const DeviceList&, const DeviceList& list) override { current = list; }
    std::optional<std::vector<std::string>> interestModelUIDs() const override { return std::nullopt; }
};

std::optional<AudioServerMessage> readMessage(int fd) {
    uint8_t prefix[4];
    if (!receiveAllFromSocket(fd, prefix, 4)) return std::nullopt;
    const uint32_t length = audioServerFrameLength(prefix);
    if (length > kAudioServerMaxMessageSize) return std::nullopt;
    std::vector<uint8_t> body(length);
    if (!receiveAllFromSocket(fd, body.data(), length)) return std::nullopt;
    AudioServerDecodeOptions options;
    options.acceptBinaryPropertyLists = false;
    return decodeAudioServerMessage(body.data(), body.size(), options);
}

std::optional<Bytes> encoded(const AudioServerMessage& message, bool binary) {
    return encodeAudioServerMessage(message, binary ? PropertyListSerialization::Format::Binary
                                                    : PropertyListSerialization::Format::XML);
}

// A message the input makes up; one the wire cannot carry is not sent.
void sendMessage(int fd, const AudioServerMessage& message, bool binary) {
    if (auto bytes = encoded(message, binary)) sendAllToSocket(fd, bytes->data(), bytes->size());
}

// The answer to a request always goes, as a server's would: one whose value the wire cannot
// carry (over the size limit, say) goes without it. Left out, the caller would wait out its
// reply time-out for an answer that never comes.
void sendAnswer(int fd, AudioServerMessage reply, bool binary) {
    auto bytes = encoded(reply, binary);
    if (!bytes) {
        reply.data = AudioServerDatum::none();
        bytes = encoded(reply, binary);
    }
    if (!bytes) std::abort();  // a reply without a value always fits
    sendAllToSocket(fd, bytes->data(), bytes->size());
}

AudioServerDatum datumFrom(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return AudioServerDatum::none();
    case 1: return AudioServerDatum::ofBytes(in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 96)));
    case 2: return AudioServerDatum::ofReference(nullptr);
    default: {
        // A property list the input writes (XML or binary); a text that is none becomes a string
        // (without its NUL characters, which no property list holds).
        const auto text = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 400));
        auto value = PropertyListSerialization::valueFromData(Bytes(text.begin(), text.end()));
        if (value) return AudioServerDatum::ofReference(makePlistRef(std::move(*value)));
        std::string string(text.begin(), text.end());
        std::erase(string, '\0');
        return AudioServerDatum::ofReference(makePlistRef(PlistValue(std::move(string))));
    }
    }
}

AudioServerMessage replyTo(const AudioServerMessage& request, FuzzedDataProvider& in) {
    AudioServerMessage reply;
    reply.id = request.id;
    reply.object = request.object;
    reply.address = request.address;
    reply.status = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int32_t>();
    reply.size = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 64) : in.ConsumeIntegral<uint32_t>();
    reply.data = datumFrom(in);
    if (request.type == Type::GetEach && in.ConsumeBool()) {
        // Answers shaped as the server writes them, or nearly: one dictionary per address (give
        // or take one), a status that may be no number, and any value.
        PlistArray items;
        const size_t count = request.addresses.size() + in.ConsumeIntegralInRange<size_t>(0, 2) - (in.ConsumeBool() ? 1 : 0);
        for (size_t i = 0; i < count && i < 64; ++i) {
            PlistDictionary item;
            if (in.ConsumeBool()) item.set("status", in.ConsumeBool() ? PlistValue(0) : PlistValue(in.ConsumeIntegral<int64_t>()));
            else item.set("status", PlistValue("0"));
            const auto value = datumFrom(in);
            if (value.kind == AudioServerDatum::Kind::Reference && value.reference) item.set("value", *value.reference);
            items.emplace_back(std::move(item));
        }
        reply.data = AudioServerDatum::ofReference(makePlistRef(PlistValue(std::move(items))));
    }
    return reply;
}

// Meter tables after an accepted subscription, as the server sends them unasked, until the input
// says the server goes: each for the subscribed object or another, with the tag answered or
// another, as many blocks as subscribed give or take one, each of any status and bytes; or a
// Meters message whose table is cut or overlong.
void sendMeterTables(int fd, const AudioServerMessage& subscription, uint32_t tag, FuzzedDataProvider& in) {
    Bytes message;
    while (in.remaining_bytes() > 0 && in.ConsumeBool()) {
        AudioServerMeterWriter writer(message);
        for (int objects = in.ConsumeIntegralInRange<int>(0, 2); objects > 0; --objects) {
            writer.beginObject(in.ConsumeBool() ? subscription.object : in.ConsumeIntegral<uint32_t>(),
                               in.ConsumeBool() ? tag : in.ConsumeIntegral<uint32_t>());
            const size_t blocks = subscription.addresses.size() + in.ConsumeIntegralInRange<size_t>(0, 2) - (in.ConsumeBool() ? 1 : 0);
            for (size_t b = 0; b < blocks && b < 8; ++b) {
                writer.beginBlock();
                const auto bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 96));
                writer.append(bytes.data(), bytes.size());
                writer.endBlock(in.ConsumeBool() ? 0 : in.ConsumeIntegral<int32_t>());
            }
        }
        if (!writer.finish()) return;
        if (in.ConsumeBool()) {
            // Cut or lengthened inside, its frame's length still true.
            const size_t at = in.ConsumeIntegralInRange<size_t>(4, message.size() - 1);
            message[at] = in.ConsumeIntegral<uint8_t>();
        }
        sendAllToSocket(fd, message.data(), message.size());
    }
}

// The stand-in server's side of one connection: a proper greeting, then answers from the input.
// Each request gets its reply (so that no caller waits out its time-out), after up to three other
// messages: a frame of any body, a notice, a reply to another request; or the server goes. When
// the input runs out the server goes too: it never waits for a request it will not answer.
void serve(int fd, FuzzedDataProvider& in) {
    auto hello = readMessage(fd);
    if (!hello || hello->type != Type::Hello) return;
    AudioServerMessage greeting;
    greeting.id = hello->id;
    greeting.size = kAudioServerWireVersion;
    sendMessage(fd, greeting, false);
    while (in.remaining_bytes() > 0) {
        auto request = readMessage(fd);
        if (!request) return;
        if (request->id == 0) continue;  // sent without waiting for a reply
        for (int extra = in.ConsumeIntegralInRange<int>(0, 3); extra > 0; --extra) {
            switch (in.ConsumeIntegralInRange<int>(0, 4)) {
            case 0: {  // a frame of any body (its length true)
                const auto body = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 256));
                const auto length = static_cast<uint32_t>(body.size());
                const uint8_t prefix[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
                sendAllToSocket(fd, prefix, 4);
                sendAllToSocket(fd, body.data(), body.size());
                break;
            }
            case 1: {  // a length no body follows, or one past the limit; then the server goes
                const uint32_t length = in.ConsumeBool() ? kAudioServerMaxMessageSize + 1 : in.ConsumeIntegral<uint32_t>();
                const uint8_t prefix[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
                sendAllToSocket(fd, prefix, 4);
                return;
            }
            case 2: {  // a notice
                AudioServerMessage notice;
                notice.type = Type::Notice;
                notice.object = in.ConsumeIntegralInRange<uint32_t>(0, 40);
                const size_t count = in.ConsumeIntegralInRange<size_t>(0, 4);
                for (size_t i = 0; i < count; ++i)
                    notice.addresses.push_back({in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegral<uint32_t>(),
                                                in.ConsumeIntegral<uint32_t>()});
                sendMessage(fd, notice, in.ConsumeBool());
                break;
            }
            case 3: {  // a reply nobody waits for
                auto stray = replyTo(*request, in);
                stray.id = in.ConsumeIntegral<uint32_t>();
                if (stray.id != request->id) sendMessage(fd, stray, in.ConsumeBool());
                break;
            }
            default: return;  // the server goes
            }
        }
        auto reply = replyTo(*request, in);  // before the format's byte: the input's order
        const bool accepted = request->type == Type::MeterSubscribe && reply.status == 0;
        const uint32_t tag = reply.size;
        sendAnswer(fd, std::move(reply), in.ConsumeBool());
        // An accepted subscription is answered by tables alone, until the server goes.
        if (accepted) {
            sendMeterTables(fd, *request, tag, in);
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelmar::fuzz::prepareEnvironment();
    folder = zelmar::fuzz::scratchFolder("replies");
    socketPath = (folder / "server" / "e.sock").string();
    if (!prepareAudioServerFolder(socketPath, nullptr)) std::abort();
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0)
        std::abort();
    clientDoneEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (clientDoneEvent < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // The answers on the meter tick's polling connection come from a part of the input of their own.
    const auto pollingInput = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 512));
    FuzzedDataProvider pollingIn(pollingInput.data(), pollingInput.size());
    std::atomic<bool> clientDone{false};
    VirtualClock clock;
    ScopedMainRunLoop loop{clock};
    std::thread server([&in, &pollingIn, &clientDone] {
        // The client is on its way; should it not come, nothing waits for it.
        pollfd ready{listener, POLLIN, 0};
        if (::poll(&ready, 1, 3000) != 1) return;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // The client's further connections, while it runs: the first (its polling connection)
        // served on a thread of its own from its own input, so that neither connection waits on
        // the other nor holds up the listener; any other closed at once; none is left waiting
        // afterwards.
        std::thread accepting([&pollingIn, &clientDone] {
            std::thread polling;
            for (;;) {
                const bool last = clientDone;
                // A connection, or the client's end (after which only what is already waiting is
                // taken).
                pollfd more[2] = {{listener, POLLIN, 0}, {clientDoneEvent, POLLIN, 0}};
                if (::poll(more, last ? 1 : 2, last ? 0 : 1000) < 1 || !(more[0].revents & POLLIN)) {
                    if (last) break;
                    continue;
                }
                const int other = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (other < 0) continue;
                if (!polling.joinable() && !last) {
                    polling = std::thread([other, &pollingIn] {
                        serve(other, pollingIn);
                        ::shutdown(other, SHUT_RDWR);
                        ::close(other);
                    });
                    continue;
                }
                ::shutdown(other, SHUT_RDWR);
                ::close(other);
            }
            // The client has stopped and closed its connections: the polling one's server has
            // seen its end.
            if (polling.joinable()) polling.join();
        });
        serve(fd, in);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        accepting.join();
    });
    std::string error;
    auto backend = SharedAudioServerBackend::connect(socketPath, AudioHardware::shared(), loop.loop(), &error);
    if (backend) {
        AudioHardware::shared().setBackend(backend);
        {
            auto recorder = std::make_shared<Recorder>();
            auto manager = CoreAudioDevicesManager::make({recorder}, true);
            loop.loop().runUntilIdle();
            // What the programs read of each device: its names, its units and the settings the
            // windows and the network remote show first.
            for (const auto& device : recorder->current) {
                (void)device->name()->value();
                (void)device->modelUID()->value();
                (void)device->snapShot()->value();
                loop.loop().runUntilIdle();
            }
            // The meters' tick, every unit metered, and the notices' listener blocks, on the
            // loop's clock.
            for (const auto& device : recorder->current)
                if (auto unit = std::dynamic_pointer_cast<zelmar::AudioSubDevice>(device); unit && unit->meteringControl)
                    unit->meteringControl->enabled = true;
            const auto consumer = zelmar::MeterClock::shared().addConsumer();
            for (int i = 0; i < 4; ++i) {
                clock.advance(0.05);
                loop.loop().runUntilIdle();
            }
        }
        backend->stop();
        AudioHardware::shared().removeAllListeners();
        AudioHardware::shared().setBackend(nullptr);
    }
    clientDone = true;
    const uint64_t one = 1;
    if (::write(clientDoneEvent, &one, sizeof one) != sizeof one) std::abort();
    server.join();
    uint64_t count;
    (void)!::read(clientDoneEvent, &count, sizeof count);
    return 0;
}
