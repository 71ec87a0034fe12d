/*
 * Serves an Emulator to other processes over a Unix domain socket. Once listen() holds the lock
 * and the socket, the run loop drives it: accepted clients send framed messages, which are
 * decoded, answered and queued for sending in order. Two more paths start on the server's side,
 * change notices from the audio hardware's listeners and meter blocks from repeating timers. A
 * client that fails or misbehaves is marked closed by drop(), and its record is erased by a later
 * task, so code further up the call stack can still look at it. State is shared without locks,
 * apart from the emulator's own mutex, so calls must stay on the loop's thread.
 */
#include "emulator/server/EmulatorServer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "emulator/firmware/FirmwareUpdateEmulation.h"
#include "platform/coreaudio/AudioServerSocket.h"
#include "platform/foundation/CheckedNumber.h"

namespace zelmar::emulator {

using namespace platform;
using Type = AudioServerMessageType;

// One connection and what it holds. `output` is sent strictly in order, and outputOffset counts
// the bytes of its front entry that have already gone. queuedBytes counts entries in full until
// they are completely sent. `closed` is set once by drop(), after which the fd is invalid and the
// record just waits to be erased.
struct EmulatorServer::Client {
    uint64_t id = 0;
    int fd = -1;
    FdWatcherHandle watcher;
    Bytes input;
    TimerHandle unfinished;  // the deadline of the message begun in `input`
    std::deque<Bytes> output;
    size_t outputOffset = 0;
    size_t queuedBytes = 0;
    bool greeted = false;
    bool closed = false;
    std::map<AudioObjectID, std::map<Address, uint32_t>> subscriptions;
    size_t subscriptionCount = 0;
    // The meter blocks subscribed, by object.
    struct Meters {
        std::vector<Address> addresses;
        // Each address looked up once, as the subscription came (or changed its addresses).
        std::vector<Emulator::BlockSource> sources;
        uint32_t tag = 0;
        uint32_t interval = 0;  // microseconds
        TimePoint expires{};
    };
    std::map<AudioObjectID, Meters> meters;
};

namespace {

// Listeners are added and removed with this same wildcard address; objectChanged() does the
// filtering by what clients asked for.
constexpr AudioObjectPropertyAddress kEverything{kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard,
                                                 kAudioObjectPropertyElementWildcard};

// A value of the request held in this process, where the emulator's call can point.
struct LocalValue {
    PlistRef reference;
    const void* pointer = nullptr;
    UInt32 size = 0;
};

// The qualifier of a request as the emulator takes it. Bytes never stand in for a reference: the
// emulator answers a missing one with its usual error.
LocalValue localQualifier(const AudioServerDatum& datum, const AudioDataShape& shape) {
    LocalValue q;
    switch (datum.kind) {
    case AudioServerDatum::Kind::None: break;
    case AudioServerDatum::Kind::Bytes:
        // If the kind sent is not the kind the property takes, the size is still filled in while
        // the pointer stays null. The pointer refers into the datum, so the request must live
        // until the emulator call has returned.
        q.size = static_cast<UInt32>(datum.bytes.size());
        if (!shape.referenceQualifier) q.pointer = datum.bytes.data();
        break;
    case AudioServerDatum::Kind::Reference:
        q.size = kReferenceDataSize;
        q.reference = datum.reference;
        if (shape.referenceQualifier) q.pointer = &q.reference;
        break;
    }
    return q;
}

}  // namespace

EmulatorServer::EmulatorServer(std::shared_ptr<Emulator> emulator, AudioHardware& hardware, RunLoop& loop, Limits limits)
    : emulator_(std::move(emulator)), hardware_(hardware), loop_(loop), limits_(limits) {}

EmulatorServer::~EmulatorServer() {
    close();
    *alive_ = false;
}

bool EmulatorServer::listen(const std::string& path, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        if (lockFd_ >= 0) ::close(lockFd_);
        lockFd_ = -1;
        return false;
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused too, because the copy below includes the terminating zero.
    if (path.size() >= sizeof address.sun_path) return fail("the socket path is too long: " + path);
    if (!prepareAudioServerFolder(path, error)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // The lock is held for the server's life: a second server stops here.
    const std::string lockPath = path + ".lock";
    // O_CLOEXEC matters for the lock as well as the descriptor: a child process that inherited it
    // would keep the lock held after this server ended.
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) return fail("cannot open " + lockPath + ": " + std::strerror(errno));
    // LOCK_NB makes a second server fail at once instead of waiting. The kernel releases the lock
    // when the descriptor closes, even after a crash, so a leftover lock file does not block the
    // next start.
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) return fail("another zelmar-emulator already serves at " + path);

    struct stat st{};
    // lstat() does not follow links, so a symbolic link at the path is refused as no socket,
    // whatever it points to.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return fail(path + " exists and is no socket; not touching it");
        // Nobody holds the lock, so whatever answered there is gone; but never take a live socket.
        std::string ignored;
        const int probe = connectToAudioServer(path, &ignored);
        if (probe >= 0) {
            ::close(probe);
            return fail("a server already answers at " + path);
        }
        // The stale name has to go, because bind() fails on a path that already exists.
        unlink(path.c_str());
    }
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return fail(std::string("cannot make a socket: ") + std::strerror(errno));
    // The mode is set between bind() and listen(). Connections are refused until listen(), so
    // nobody gets in under the wider default mode.
    if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0600) != 0 || ::listen(listenFd_, 64) != 0) {
        // The reason is saved first, since the close and unlink that follow may overwrite errno.
        const std::string why = std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        unlink(path.c_str());
        return fail("cannot listen at " + path + ": " + why);
    }
    path_ = path;
    // This list is taken once. The status command and unitNamed() both walk it in the same order,
    // which is why a position printed by one is understood by the other.
    systems_ = emulator_->systemDevices();
    listenWatcher_ = loop_.watch(listenFd_, FdWatcher::Readable, [this](unsigned) { acceptPending(); });
    return true;
}

// Stops timers and watchers before the descriptors they serve are closed. It may run more than
// once, as each part is reset after it has been released; the destructor calls it again.
void EmulatorServer::close() {
    for (auto& [interval, timer] : meterTimers_) timer->cancel();
    meterTimers_.clear();
    if (listenWatcher_) listenWatcher_->cancel();
    listenWatcher_.reset();
    // drop() posts the erasing of the record and does not do it here, so the map stays unchanged
    // during this loop.
    for (auto& [id, client] : clients_) drop(*client, {});
    clients_.clear();
    for (auto& [object, listener] : objectListeners_)
        hardware_.removeListener(object, kEverything, &loop_, listener.block);
    objectListeners_.clear();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        unlink(path_.c_str());
    }
    // The lock goes last. If it were released before the unlink above, a new server could bind the
    // path and then lose its socket name to this one.
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

void EmulatorServer::acceptPending() {
    // One wakeup can stand for several waiting connections, so it accepts until accept4() has no
    // more to give. A refused client does not end the loop.
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (!audioServerPeerAllowed(fd)) {
            std::fprintf(stderr, "zelmar-emulator: refused a client of another user\n");
            ::close(fd);
            continue;
        }
        if (clients_.size() >= limits_.maxClients) {
            std::fprintf(stderr, "zelmar-emulator: refused a client: %zu clients already\n", clients_.size());
            ::close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->id = nextClientID_++;
        client->fd = fd;
        // The watcher captures the ID and not a pointer, so an event arriving after the record was
        // erased finds nothing in the map and is ignored.
        const uint64_t id = client->id;
        client->watcher = loop_.watch(fd, FdWatcher::Readable, [this, id](unsigned events) { onEvents(id, events); });
        clients_[id] = std::move(client);
    }
}

void EmulatorServer::onEvents(uint64_t clientID, unsigned events) {
    auto it = clients_.find(clientID);
    if (it == clients_.end() || it->second->closed) return;
    Client& client = *it->second;
    // Flushing can drop the client, hence the second look at `closed` before reading.
    if (events & FdWatcher::Writable) flush(client);
    if (!client.closed && (events & (FdWatcher::Readable | FdWatcher::Error))) readFrom(client);
}

void EmulatorServer::readFrom(Client& client) {
    uint8_t buffer[65536];
    const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Zero means the peer closed its end. Like a real error, this ends the connection without a
    // message on stderr.
    if (n <= 0) {
        drop(client, {});
        return;
    }
    client.input.insert(client.input.end(), buffer, buffer + n);
    // `at` is the start of the first unconsumed message. With two messages of 12 bytes and 3 stray
    // bytes buffered, it moves to 16 and then 32, each step being a 4-byte length plus 12; the
    // loop then stops, as 3 bytes cannot hold a length.
    size_t at = 0;
    // Every complete message that arrived is answered; a partial one waits for its rest.
    while (!client.closed && client.input.size() - at >= 4) {
        const uint32_t length = audioServerFrameLength(client.input.data() + at);
        // The announced length is checked before waiting for the body, so an oversized message is
        // refused without being buffered.
        if (length > kAudioServerMaxMessageSize) {
            drop(client, "a message of " + std::to_string(length) + " bytes, over the limit");
            return;
        }
        if (client.input.size() - at - 4 < length) break;
        std::string why;
        auto request = decodeAudioServerMessage(client.input.data() + at + 4, length,
                                                AudioServerDecodeOptions{.acceptBinaryPropertyLists = false}, &why);
        at += 4 + length;
        if (!request) {
            drop(client, "a malformed message: " + why);
            return;
        }
        handle(client, *request);
    }
    // drop() has emptied the input, so `at` would point past its end and the erase below must not
    // run.
    if (client.closed) return;
    client.input.erase(client.input.begin(), client.input.begin() + static_cast<long>(at));
    // A message begun is finished within its deadline, or the connection goes with what it sent:
    // a client stopped in the middle of one would hold both for ever. The deadline runs from the
    // read that began the message; more of it does not move it.
    if (client.input.empty()) {
        if (client.unfinished) client.unfinished->cancel();
        client.unfinished.reset();
    } else if (at > 0 || !client.unfinished) {
        // A nonzero `at` means a message was completed in this read, so the leftover begins a new
        // one and gets a fresh deadline. With `at` zero and a timer already running, this branch
        // is not taken and the old deadline stands.
        if (client.unfinished) client.unfinished->cancel();
        std::weak_ptr<bool> alive = alive_;
        const uint64_t id = client.id;
        client.unfinished = loop_.after(limits_.unfinishedMessage, [this, alive, id] {
            if (!alive.lock()) return;
            auto it = clients_.find(id);
            if (it == clients_.end()) return;
            char why[96];
            std::snprintf(why, sizeof why, "a message left unfinished for %g s", toSeconds(limits_.unfinishedMessage));
            drop(*it->second, why);
        });
    }
}

void EmulatorServer::handle(Client& client, AudioServerMessage& request) {
    ++requests_;
    // The first message must be a Hello with the magic number in its object field and the client's
    // version in its size field. Until that has been accepted, nothing reaches the emulator.
    if (!client.greeted) {
        if (request.type != Type::Hello || request.object != kAudioServerWireMagic) {
            drop(client, "no greeting");
            return;
        }
        AudioServerMessage reply;
        reply.id = request.id;
        reply.size = kAudioServerWireVersion;
        reply.status = request.size == kAudioServerWireVersion ? kAudioHardwareNoError : kAudioHardwareIllegalOperationError;
        send(client, reply);
        // The reply is sent before the drop so that a client of another version can learn this
        // server's version; drop() closes the socket and discards what is still queued.
        if (reply.status != kAudioHardwareNoError) drop(client, "speaks version " + std::to_string(request.size));
        client.greeted = true;
        return;
    }
    bool newMeters = false;
    const AudioServerMessage reply = answer(client, request, newMeters);
    send(client, reply);
    // A new subscription (or new addresses) is answered with its blocks at once, after its reply;
    // a renewal gets none: its blocks come with the next tick, one table a tick.
    if (newMeters) sendMeters(client, 0, true);
}

// Turns one request into its reply, which carries the request's ID so the client can pair them.
// For the property calls, dataShape() comes first: it tells whether a value travels as bytes or as
// a reference, and so what kind of pointer the emulator may be given. If it fails, its status
// becomes the reply. `newMeters` tells handle() to follow up with meter blocks.
AudioServerMessage EmulatorServer::answer(Client& client, AudioServerMessage& q, bool& newMeters) {
    AudioServerMessage r;
    r.id = q.id;
    Emulator& e = *emulator_;
    AudioDataShape shape;
    switch (q.type) {
    case Type::GetSize: {
        if ((r.status = e.dataShape(q.object, q.address, &shape))) break;
        const auto qualifier = localQualifier(q.qualifier, shape);
        UInt32 size = 0;
        r.status = e.getPropertyDataSize(q.object, q.address, qualifier.size, qualifier.pointer, &size);
        r.size = size;
        break;
    }
    case Type::Get: {
        if ((r.status = e.dataShape(q.object, q.address, &shape))) break;
        const auto qualifier = localQualifier(q.qualifier, shape);
        UInt32 size = q.size;
        if (shape.get == AudioDataPassing::Bytes) {
            // The size comes from the client, so the allocation is capped. The buffer is trimmed
            // afterwards to the size the emulator reported, and the same size goes back in the
            // reply.
            Bytes buffer(std::min<size_t>(q.size, kAudioServerMaxValueSize));
            size = static_cast<UInt32>(buffer.size());
            r.status = e.getPropertyData(q.object, q.address, qualifier.size, qualifier.pointer, &size,
                                         buffer.empty() ? nullptr : buffer.data());
            buffer.resize(std::min<size_t>(size, buffer.size()));
            if (!r.status) r.data = AudioServerDatum::ofBytes(std::move(buffer));
        } else {
            PlistRef answer;
            void* out = nullptr;
            AudioValueTranslation translation{};
            if (shape.get == AudioDataPassing::Reference) {
                out = &answer;
            } else if (q.data.kind == AudioServerDatum::Kind::Bytes) {
                // A translation takes its input from the request's bytes and writes its result
                // into `answer`. If the request brought no bytes, `out` stays null and the
                // emulator decides the status.
                translation = {q.data.bytes.data(), static_cast<UInt32>(q.data.bytes.size()), &answer, kReferenceDataSize};
                out = &translation;
            }
            // The emulator checks the size before it writes anything to `out`.
            r.status = e.getPropertyData(q.object, q.address, qualifier.size, qualifier.pointer, &size, out);
            if (!r.status) r.data = AudioServerDatum::ofReference(std::move(answer));
        }
        r.size = size;
        break;
    }
    case Type::GetEach: {
        if (q.addresses.empty()) {
            r.status = kAudioHardwareIllegalOperationError;
            break;
        }
        // Results keep the order of the requested addresses, and each has its own status, so one
        // failing address does not spoil the others. A successful but null value is sent as status
        // 0 without a "value" entry.
        PlistArray items;
        items.reserve(q.addresses.size());
        for (const auto& address : q.addresses) {
            PlistRef value;
            OSStatus status = e.dataShape(q.object, address, &shape);
            if (!status && shape.get != AudioDataPassing::Reference) status = kAudioHardwareUnsupportedOperationError;
            if (!status) {
                UInt32 size = kReferenceDataSize;
                status = e.getPropertyData(q.object, address, 0, nullptr, &size, &value);
            }
            PlistDictionary item{{"status", PlistValue(static_cast<int64_t>(status))}};
            if (!status && value && !value->isNull()) item.set("value", *value);
            items.emplace_back(std::move(item));
        }
        r.data = AudioServerDatum::ofReference(makePlistRef(PlistValue(std::move(items))));
        break;
    }
    case Type::MeterSubscribe: r.status = subscribeMeters(client, q, r.size, newMeters); break;
    case Type::Set: {
        if ((r.status = e.dataShape(q.object, q.address, &shape))) break;
        const auto qualifier = localQualifier(q.qualifier, shape);
        if (shape.set == AudioDataPassing::Reference) {
            // The emulator gets the address of this local reference. When the request carried no
            // reference it gets a null pointer with the client's size instead, so raw bytes are
            // not read as a pointer.
            PlistRef value = q.data.reference;
            const bool isReference = q.data.kind == AudioServerDatum::Kind::Reference;
            r.status = e.setPropertyData(q.object, q.address, qualifier.size, qualifier.pointer,
                                         isReference ? kReferenceDataSize : q.size, isReference ? &value : nullptr);
        } else if (q.data.kind == AudioServerDatum::Kind::Reference) {
            r.status = kAudioHardwareBadPropertySizeError;
        } else {
            r.status = e.setPropertyData(q.object, q.address, qualifier.size, qualifier.pointer,
                                         static_cast<UInt32>(q.data.bytes.size()),
                                         q.data.bytes.empty() ? nullptr : q.data.bytes.data());
        }
        break;
    }
    case Type::IsSettable: {
        bool settable = false;
        r.status = e.isPropertySettable(q.object, q.address, &settable);
        r.size = settable ? 1 : 0;
        break;
    }
    case Type::Has: r.size = e.hasProperty(q.object, q.address) ? 1 : 0; break;
    // The size field holds how many listeners to add, with 0 taken as 1. Unsubscribing removes one
    // per request.
    case Type::Subscribe: r.status = subscribe(client, q.object, q.address, std::max<uint32_t>(q.size, 1)); break;
    case Type::Unsubscribe: unsubscribe(client, q.object, q.address, 1); break;
    case Type::Shape:
        r.status = e.dataShape(q.object, q.address, &shape);
        r.size = shape.pack();
        break;
    case Type::Control: {
        std::string text;
        r.status = control(q.words, text);
        // The text goes back even when the status is an error, because it holds the reason for the
        // refusal.
        r.data = AudioServerDatum::ofBytes(Bytes(text.begin(), text.end()));
        break;
    }
    default: r.status = kAudioHardwareIllegalOperationError; break;
    }
    return r;
}

// Encodes and queues a message. A value that cannot be encoded is replaced by a failure with the
// same type and ID, so a waiting caller still gets its answer.
void EmulatorServer::send(Client& client, const AudioServerMessage& message) {
    if (client.closed) return;
    auto bytes = encodeAudioServerMessage(message, PropertyListSerialization::Format::Binary);
    if (!bytes) {
        // A value too large to send: the caller learns it failed, with nothing half-sent.
        AudioServerMessage failed;
        failed.type = message.type;
        failed.id = message.id;
        failed.status = kAudioHardwareUnspecifiedError;
        bytes = encodeAudioServerMessage(failed, PropertyListSerialization::Format::Binary);
    }
    queue(client, std::move(*bytes));
}

void EmulatorServer::queue(Client& client, Bytes bytes) {
    // A client that stops reading would make the queue grow without end, so passing the limit
    // closes the connection.
    if (client.queuedBytes + bytes.size() > limits_.maxQueuedBytes) {
        drop(client, "does not read what it is sent");
        return;
    }
    // Flushing is attempted just when nothing was waiting. Otherwise an earlier flush() is already
    // waiting for the socket to become writable, and these bytes must follow what is ahead of
    // them.
    const bool idle = client.output.empty();
    client.queuedBytes += bytes.size();
    client.output.push_back(std::move(bytes));
    if (idle) flush(client);
}

// ---- Meters ---------------------------------------------------------------------------------------

OSStatus EmulatorServer::subscribeMeters(Client& client, const AudioServerMessage& q, uint32_t& tag, bool& isNew) {
    // The request's size field is the interval in microseconds, and 0 ends the subscription for
    // the object. The same request serves as a renewal: with unchanged addresses and interval it
    // just extends the lease and returns the existing tag.
    isNew = false;
    if (q.size == 0) {
        client.meters.erase(q.object);
        return kAudioHardwareNoError;
    }
    if (q.size < kAudioServerMinMeterInterval || q.size > kAudioServerMaxMeterInterval || q.addresses.empty())
        return kAudioHardwareIllegalOperationError;
    auto it = client.meters.find(q.object);
    if (it == client.meters.end()) {
        // The limit applies to objects not yet subscribed, so a client at its limit can still
        // renew or change what it has.
        if (client.meters.size() >= limits_.maxMeterObjects) return kAudioHardwareIllegalOperationError;
        it = client.meters.emplace(q.object, Client::Meters{}).first;
    }
    auto& meters = it->second;
    // The tag changes with the addresses, so that the client can tell blocks of the old ones.
    if (meters.addresses != q.addresses || meters.tag == 0) {
        meters.addresses = q.addresses;
        // The request ID serves as the tag, with 1 in place of 0, because a tag of 0 marks an
        // entry that has not been set up yet.
        meters.tag = q.id ? q.id : 1;
        meters.sources.clear();
        for (const auto& address : meters.addresses) meters.sources.push_back(emulator_->blockSource(q.object, address));
        isNew = true;
    }
    // A changed interval also brings blocks at once, but the tag stays, since the addresses and so
    // the meaning of the blocks are the same.
    isNew = isNew || meters.interval != q.size;
    meters.interval = q.size;
    meters.expires = loop_.clock().now() + limits_.meterLease;
    tag = meters.tag;
    // Clients with the same interval share one timer. When a client changes its interval, the old
    // timer runs on until a tick finds no one due and cancels it.
    auto& timer = meterTimers_[q.size];
    if (!timer || !timer->isValid()) {
        // Cancelled by close(), which the destructor runs; small enough to be copied without
        // memory of its own each time it fires.
        const uint32_t interval = q.size;
        timer = loop_.addTimer(std::chrono::microseconds(interval), true, [this, interval] { meterTick(interval); },
                               TimerModes::Common);
    }
    return kAudioHardwareNoError;
}

// Serves the clients subscribed at this interval. While ticking_ is set, appendMeterBlock() keeps
// the blocks it makes in tickBlocks_ and tickBytes_, so clients watching the same meter share one
// reading. Both are emptied at the start, which keeps values from an earlier tick out.
void EmulatorServer::meterTick(uint32_t interval) {
    const TimePoint now = loop_.clock().now();
    bool wanted = false;
    tickBlocks_.clear();
    tickBytes_.clear();
    ticking_ = true;
    for (auto& [id, client] : clients_) {
        if (client->closed) continue;
        bool due = false;
        // A subscription not renewed in time lapses: nobody reads those meters any more.
        std::erase_if(client->meters, [&](const auto& entry) { return entry.second.expires <= now; });
        for (const auto& [object, meters] : client->meters) due = due || meters.interval == interval;
        if (!due) continue;
        wanted = true;
        // This may drop the client, but erasing the record is left to a posted task, so the loop
        // over clients_ stays valid.
        sendMeters(*client, interval, false);
    }
    ticking_ = false;
    if (!wanted) {
        // No client is due at this interval any more, so the timer ends itself. subscribeMeters()
        // makes a new one when the interval is asked for again.
        if (auto it = meterTimers_.find(interval); it != meterTimers_.end()) {
            it->second->cancel();
            meterTimers_.erase(it);
        }
    }
}

// Sends one message with the blocks of the subscriptions at `interval`, or of all the client's
// subscriptions when it is 0. With `queued` the message waits its turn behind other output, as the
// answer to a new subscription must. Without it, a client that still has output pending misses the
// tick, so old meter values do not pile up.
void EmulatorServer::sendMeters(Client& client, uint32_t interval, bool queued) {
    if (client.closed || (!queued && !client.output.empty())) return;  // behind: this tick is missed
    // The writer fills meterMessage_, a buffer reused from one message to the next, and
    // appendMeterBlock() adds to the same buffer between beginBlock() and endBlock(). Anything
    // that must outlast this call, such as queued output, needs its own copy.
    AudioServerMeterWriter writer(meterMessage_);
    for (const auto& [object, meters] : client.meters) {
        if (interval && meters.interval != interval) continue;
        writer.beginObject(object, meters.tag);
        for (const auto& source : meters.sources) {
            writer.beginBlock();
            writer.endBlock(appendMeterBlock(source));
        }
    }
    if (!writer.finish()) return;
    if (queued) {
        queue(client, meterMessage_);
        return;
    }
    // The send bypasses the queue, which is empty here. MSG_NOSIGNAL turns a vanished peer into an
    // error return; without it, SIGPIPE would end the process by default.
    const ssize_t n = ::send(client.fd, meterMessage_.data(), meterMessage_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;  // its socket is full: this tick is missed
    if (n < 0) {
        drop(client, {});
        return;
    }
    // Part of it went: the rest goes before anything else.
    if (static_cast<size_t>(n) < meterMessage_.size())
        queue(client, Bytes(meterMessage_.begin() + n, meterMessage_.end()));
}

// Appends one block to meterMessage_. Outside a tick it asks the emulator directly. During a tick
// the first request for an object and address is made into tickBytes_ and later ones are copied
// from there: two clients watching the same meter cost one appendBlock() call.
OSStatus EmulatorServer::appendMeterBlock(const Emulator::BlockSource& source) {
    if (!ticking_) return emulator_->appendBlock(source, meterMessage_);
    auto made = std::find_if(tickBlocks_.begin(), tickBlocks_.end(), [&](const TickBlock& b) {
        return b.object == source.object && b.address == source.address;
    });
    if (made == tickBlocks_.end()) {
        // The block is remembered by offset because tickBytes_ may move when it grows. After a
        // first block of 40 bytes, the second has offset 40.
        TickBlock block{source.object, source.address, 0, tickBytes_.size(), 0};
        block.status = emulator_->appendBlock(source, tickBytes_);
        // Whatever a failed block wrote is cut off again, leaving its size 0. Its status is kept,
        // so other clients get the same failure in this tick without another try.
        if (block.status) tickBytes_.resize(block.offset);
        block.size = tickBytes_.size() - block.offset;
        tickBlocks_.push_back(block);
        made = tickBlocks_.end() - 1;
    }
    const auto from = tickBytes_.begin() + static_cast<long>(made->offset);
    meterMessage_.insert(meterMessage_.end(), from, from + static_cast<long>(made->size));
    return made->status;
}

// Sends as much queued output as the socket takes. If 60 bytes of a 100-byte entry go,
// outputOffset becomes 60 and the next send starts there; queuedBytes falls by 100 once the rest
// has gone.
void EmulatorServer::flush(Client& client) {
    while (!client.output.empty()) {
        const Bytes& front = client.output.front();
        const ssize_t n = ::send(client.fd, front.data() + client.outputOffset, front.size() - client.outputOffset,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // Writability is watched just while output is stuck. An idle socket is nearly always
            // writable and would keep waking the loop, so the watch is narrowed again after the
            // queue empties.
            client.watcher->setEvents(FdWatcher::Readable | FdWatcher::Writable);
            return;
        }
        if (n < 0) {
            drop(client, {});
            return;
        }
        client.outputOffset += static_cast<size_t>(n);
        if (client.outputOffset == front.size()) {
            client.queuedBytes -= front.size();
            client.output.pop_front();
            client.outputOffset = 0;
        }
    }
    if (client.watcher->events() != FdWatcher::Readable) client.watcher->setEvents(FdWatcher::Readable);
}

// Ends a connection and gives back what it held. A second call does nothing, so callers need not
// know whether something below them has already dropped the client. An empty `why` marks an
// ordinary end and prints nothing.
void EmulatorServer::drop(Client& client, const std::string& why) {
    if (client.closed) return;
    client.closed = true;
    if (!why.empty()) std::fprintf(stderr, "zelmar-emulator: closed client %llu: %s\n",
                                   static_cast<unsigned long long>(client.id), why.c_str());
    // The watcher must be cancelled before the descriptor is closed, because the next accepted
    // connection may be given the same number.
    if (client.watcher) client.watcher->cancel();
    if (client.unfinished) client.unfinished->cancel();
    client.unfinished.reset();
    ::close(client.fd);
    client.fd = -1;
    for (auto& [object, addresses] : client.subscriptions) {
        // Listeners are counted over all the object's addresses, so the shared total in
        // objectListeners_ falls by exactly what this client had added.
        size_t count = 0;
        for (auto& [address, n] : addresses) {
            emulator_->listenerRemoved(object, address);
            count += n;
        }
        releaseObject(object, count);
    }
    client.subscriptions.clear();
    client.subscriptionCount = 0;
    client.meters.clear();
    client.output.clear();
    client.input.clear();
    client.queuedBytes = 0;
    // The record goes once whatever is running for it has returned.
    std::weak_ptr<bool> alive = alive_;
    // The ID is captured because callers such as readFrom() still hold a reference to this client
    // and check `closed` when control returns to them.
    const uint64_t id = client.id;
    loop_.post([this, alive, id] {
        if (alive.lock()) clients_.erase(id);
    });
}

// Adds `count` listeners for one address. The emulator is asked first, so an address it refuses
// leaves the server's counts untouched. The counts are kept per address for the client and per
// object across clients, and the two must change together.
OSStatus EmulatorServer::subscribe(Client& client, AudioObjectID object, const Address& address, uint32_t count) {
    if (count > limits_.maxSubscriptions || client.subscriptionCount + count > limits_.maxSubscriptions)
        return kAudioHardwareIllegalOperationError;
    if (OSStatus status = emulator_->listenerAdded(object, address)) return status;
    auto& listener = objectListeners_[object];
    // One hardware listener with a wildcard address serves the object for all clients; later
    // subscriptions just raise its count.
    if (!listener.block) {
        std::weak_ptr<bool> alive = alive_;
        listener.block = makeListenerBlock([this, alive, object](UInt32 n, const AudioObjectPropertyAddress* changed) {
            if (alive.lock()) objectChanged(object, std::vector<Address>(changed, changed + n));
        });
        if (OSStatus status = hardware_.addListener(object, kEverything, &loop_, listener.block)) {
            // Without this, the entry would stay behind with a block set, and the next
            // subscription would take it for a working listener.
            objectListeners_.erase(object);
            return status;
        }
    }
    listener.subscriptions += count;
    client.subscriptions[object][address] += count;
    client.subscriptionCount += count;
    return kAudioHardwareNoError;
}

void EmulatorServer::unsubscribe(Client& client, AudioObjectID object, const Address& address, uint32_t count) {
    auto byObject = client.subscriptions.find(object);
    if (byObject == client.subscriptions.end()) return;
    auto it = byObject->second.find(address);
    if (it == byObject->second.end()) return;
    // Removing more than is held takes just what is there: a request for 5 with 2 held removes 2.
    // Clamping also keeps the unsigned counts from wrapping below zero.
    const uint32_t n = std::min(count, it->second);
    it->second -= n;
    if (it->second == 0) byObject->second.erase(it);
    // Empty entries are removed so that objectChanged() can skip clients with no interest in the
    // object by a single lookup.
    if (byObject->second.empty()) client.subscriptions.erase(byObject);
    client.subscriptionCount -= n;
    emulator_->listenerRemoved(object, address);
    releaseObject(object, n);
}

// Lowers the object's count across clients and removes the hardware listener when the last
// subscription has gone. The same address, loop and block as in subscribe() are passed, to name
// the listener that was added there.
void EmulatorServer::releaseObject(AudioObjectID object, size_t count) {
    auto it = objectListeners_.find(object);
    if (it == objectListeners_.end()) return;
    it->second.subscriptions -= std::min(count, it->second.subscriptions);
    if (it->second.subscriptions == 0) {
        hardware_.removeListener(object, kEverything, &loop_, it->second.block);
        objectListeners_.erase(it);
    }
}

// Passes a hardware change on to the clients subscribed to the object, each getting one notice
// with just the addresses it asked for. A client with no matching address gets nothing.
void EmulatorServer::objectChanged(AudioObjectID object, const std::vector<Address>& addresses) {
    for (auto& [id, client] : clients_) {
        if (client->closed) continue;
        auto byObject = client->subscriptions.find(object);
        if (byObject == client->subscriptions.end()) continue;
        AudioServerMessage notice;
        notice.type = Type::Notice;
        notice.object = object;
        // Each changed address once, whatever number of the client's listeners it matches.
        for (const auto& changed : addresses) {
            const bool wanted = std::any_of(byObject->second.begin(), byObject->second.end(),
                                            [&](const auto& entry) { return addressMatches(entry.first, changed); });
            // A notice holds at most kAudioServerMaxNoticeAddresses addresses; matches beyond that
            // are left out.
            if (wanted && notice.addresses.size() < kAudioServerMaxNoticeAddresses) notice.addresses.push_back(changed);
        }
        if (!notice.addresses.empty()) send(*client, notice);
    }
}

// ---- Commands -------------------------------------------------------------------------------------

std::optional<uint32_t> EmulatorServer::unitNamed(const std::string& text, std::string& why) {
    // Positions run on across the system devices in systems_ order. If the first device has two
    // units, the first unit of the second device is position 2.
    std::vector<uint32_t> all;
    {
        std::lock_guard lock(emulator_->mutex());
        for (AudioObjectID device : systems_)
            if (auto* d = emulator_->object(device))
                for (const auto& u : d->units) all.push_back(u->unitID);
    }
    try {
        size_t used = 0;
        const unsigned long value = std::stoul(text, &used, 0);
        if (used == text.size()) {
            // A number is tried as a position first and as a unit ID after that. With three units,
            // "1" is the second one, while "0x01000000" is far past the positions and is looked up
            // as an ID. Text that is no number, or has something after it, ends in the message
            // below.
            if (value < all.size()) return all[value];
            if (std::find(all.begin(), all.end(), value) != all.end()) return static_cast<uint32_t>(value);
        }
    } catch (...) {
    }
    why = "no unit \"" + text + "\" (a position from status, 0 to " + std::to_string(all.size()) +
          " exclusive, or a unit ID such as 0x01000000)";
    return std::nullopt;
}

// Checks the form of a range command without touching the emulator. The unit word is not looked at
// here; control() resolves it. On failure `why` names the word at fault and the result is empty.
std::optional<ChannelRangeCommand> parseChannelRangeCommand(const std::vector<std::string>& words, std::string* why) {
    auto fail = [why](std::string text) -> std::optional<ChannelRangeCommand> {
        if (why) *why = std::move(text);
        return std::nullopt;
    };
    if (words.size() != 7 || words[0] != "range") return fail("range takes a UNIT, input or output, a CHANNEL, trim or gain, MIN and MAX");
    ChannelRangeCommand c;
    if (words[2] == "input") c.scope = catalogue::kScopeInput;
    else if (words[2] == "output") c.scope = catalogue::kScopeOutput;
    else return fail("bad value \"" + words[2] + "\" for range: input or output");
    std::string reason;
    // Channels start at 1, so element 0 is refused here.
    const auto element = platform::parseUnsigned(words[3], 1, 0xFFFFFF, &reason);
    if (!element) return fail("bad channel \"" + words[3] + "\": " + reason);
    c.element = static_cast<uint32_t>(*element);
    if (words[4] == "trim") c.valueSelector = catalogue::kTrim;
    else if (words[4] == "gain" && c.scope == catalogue::kScopeInput) c.valueSelector = catalogue::kInputGain;
    else return fail("bad value \"" + words[4] + "\" for range: trim, or gain for an input");
    constexpr double kLimit = 1e6;
    const auto minimum = platform::parseReal(words[5], -kLimit, kLimit, &reason);
    if (!minimum) return fail("bad MIN \"" + words[5] + "\": " + reason);
    // The parsed minimum is the lower bound for the maximum, so "5 -10" is refused at MAX and a
    // reversed range does not reach the emulator.
    const auto maximum = platform::parseReal(words[6], *minimum, kLimit, &reason);
    if (!maximum) return fail("bad MAX \"" + words[6] + "\": " + reason);
    c.minimum = *minimum;
    c.maximum = *maximum;
    return c;
}

// Runs a text command already split into words and leaves the reply in `text`, for success and
// refusal alike. A known command with the wrong number of words matches no branch and ends in the
// list of commands. A malformed command, a missing unit and a refused change can thus be told
// apart by status as well as text.
OSStatus EmulatorServer::control(const std::vector<std::string>& words, std::string& text) {
    auto refuse = [&](std::string why, OSStatus status = kAudioHardwareIllegalOperationError) {
        text = std::move(why) + "\n";
        return status;
    };
    const std::string command = words.empty() ? std::string() : words[0];
    if (command == "status" && words.size() == 1) {
        text = "socket " + path_ + "\nclients " + std::to_string(clients_.size()) + "\n";
        // The mutex is held for this branch alone. unitNamed() takes the same mutex itself, so the
        // other commands call it without holding the lock.
        std::lock_guard lock(emulator_->mutex());
        size_t position = 0;
        for (size_t s = 0; s < systems_.size(); ++s) {
            auto* device = emulator_->object(systems_[s]);
            // A device that no longer resolves is skipped here and in unitNamed() alike, which
            // keeps the printed positions in step. Unplugged units are still listed and numbered.
            if (!device) continue;
            char line[160];
            std::snprintf(line, sizeof line, "system %zu: device %u%s\n", s, device->id, device->present ? "" : " (gone)");
            text += line;
            for (const auto& u : device->units) {
                std::snprintf(line, sizeof line, "  unit %zu: 0x%08X %s%s%s\n", position++, u->unitID,
                              std::string(catalogue::modelInfo(u->model).displayName).c_str(),
                              u->listed ? "" : " unplugged", u->offline ? " offline" : "");
                text += line;
            }
        }
        return kAudioHardwareNoError;
    }
    if ((command == "unplug" || command == "plug") && words.size() == 2) {
        std::string why;
        auto unit = unitNamed(words[1], why);
        if (!unit) return refuse(why, kAudioHardwareBadObjectError);
        // Unplugging powers the unit down, as pulling its cable does (an updated image starts
        // when it comes back).
        const bool done = command == "unplug" ? firmware::unplugForReplug(*emulator_, *unit) : emulator_->plugUnit(*unit);
        if (!done) return refuse("unit " + words[1] + (command == "unplug" ? " is not plugged in" : " is plugged in already"));
        // Adding "ged" suits both words: "plugged" and "unplugged".
        text = command + "ged unit " + words[1] + "\n";
        return kAudioHardwareNoError;
    }
    if (command == "offline" && words.size() == 3 && (words[2] == "on" || words[2] == "off")) {
        std::string why;
        auto unit = unitNamed(words[1], why);
        if (!unit) return refuse(why, kAudioHardwareBadObjectError);
        emulator_->setUnitOffline(*unit, words[2] == "on");
        text = "unit " + words[1] + " offline " + words[2] + "\n";
        return kAudioHardwareNoError;
    }
    if (command == "range" && words.size() == 7) {
        std::string why;
        // The form is checked before the unit, so a malformed command gives the
        // unsupported-operation status and a well-formed one for an unknown unit gives the
        // bad-object status.
        const auto range = parseChannelRangeCommand(words, &why);
        if (!range) return refuse(why, kAudioHardwareUnsupportedOperationError);
        auto unit = unitNamed(words[1], why);
        if (!unit) return refuse(why, kAudioHardwareBadObjectError);
        if (!emulator_->changeChannelRange(*unit, range->scope, range->element, range->valueSelector, range->minimum,
                                           range->maximum))
            return refuse("unit " + words[1] + " has no " + words[4] + " on " + words[2] + " " + words[3],
                          kAudioHardwareBadObjectError);
        text = "unit " + words[1] + " " + words[2] + " " + words[3] + " " + words[4] + " range " + words[5] + " to " +
               words[6] + "\n";
        return kAudioHardwareNoError;
    }
    if (command == "driver-dialog" && words.size() >= 2) {
        std::string message = words[1];
        // The message was split into words on its way here and is joined again with single spaces.
        for (size_t i = 2; i < words.size(); ++i) message += " " + words[i];
        // The devices are asked for anew instead of using systems_, and the dialog goes to the
        // first of them.
        auto present = emulator_->systemDevices();
        if (present.empty() || !emulator_->postDriverDialog(present.front(), message))
            return refuse("no system device to show a driver dialog");
        text = "driver dialog posted\n";
        return kAudioHardwareNoError;
    }
    return refuse("unknown command; the commands are status, unplug UNIT, plug UNIT, offline UNIT on|off, "
                  "range UNIT input|output CHANNEL trim|gain MIN MAX, driver-dialog TEXT",
                  kAudioHardwareUnsupportedOperationError);
}

}  // namespace zelmar::emulator
