#include "platform/coreaudio/SharedAudioServerBackend.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/coreaudio/AudioServerSocket.h"
#include "platform/foundation/Diagnostics.h"

namespace platform {

namespace {

using Type = AudioServerMessageType;
// Shapes are few per program; a cache that somehow grows past this starts afresh.
constexpr size_t kMaxCachedShapes = 16384;

void setReceiveTimeout(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// One framed message from a blocking socket; nothing at the end, on an error or a bad message.
std::optional<AudioServerMessage> receiveMessage(int fd) {
    uint8_t prefix[4];
    if (!receiveAllFromSocket(fd, prefix, 4)) return std::nullopt;
    const uint32_t length = audioServerFrameLength(prefix);
    if (length > kAudioServerMaxMessageSize) return std::nullopt;
    Bytes body(length);
    if (length && !receiveAllFromSocket(fd, body.data(), length)) return std::nullopt;
    return decodeAudioServerMessage(body.data(), body.size(), AudioServerDecodeOptions{});
}

// The system object's list of owned objects: without a server it owns nothing.
bool isSystemOwnedObjects(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    return object == kAudioObjectSystemObject && address.mSelector == kAudioObjectPropertyOwnedObjects;
}

AudioServerMessage request(Type type, AudioObjectID object = 0, const AudioObjectPropertyAddress& address = {}) {
    AudioServerMessage m;
    m.type = type;
    m.object = object;
    m.address = address;
    return m;
}

}  // namespace

SharedAudioServerBackend::SharedAudioServerBackend(std::string path, AudioHardware& hardware, DispatchQueue& retryQueue)
    : path_(std::move(path)), hardware_(hardware), retryQueue_(retryQueue) {}

SharedAudioServerBackend::~SharedAudioServerBackend() { stop(); }

int SharedAudioServerBackend::openAndGreet(const std::string& path, std::string* error) {
    const int fd = connectToAudioServer(path, error);
    if (fd < 0) return -1;
    auto hello = request(Type::Hello, kAudioServerWireMagic);
    hello.size = kAudioServerWireVersion;
    auto bytes = encodeAudioServerMessage(hello, PropertyListSerialization::Format::XML);
    setReceiveTimeout(fd, std::chrono::milliseconds(2000));
    std::optional<AudioServerMessage> reply;
    if (bytes && sendAllToSocket(fd, bytes->data(), bytes->size())) reply = receiveMessage(fd);
    setReceiveTimeout(fd, std::chrono::milliseconds(0));
    if (!reply || reply->type != Type::Reply || reply->status != 0 || reply->size != kAudioServerWireVersion) {
        if (error) {
            *error = reply ? "the server at " + path + " speaks another version (" + std::to_string(reply->size) + ")"
                           : "the server at " + path + " did not answer its greeting";
        }
        close(fd);
        return -1;
    }
    return fd;
}

std::shared_ptr<SharedAudioServerBackend> SharedAudioServerBackend::connect(const std::string& path,
                                                                            AudioHardware& hardware,
                                                                            DispatchQueue& retryQueue,
                                                                            std::string* error) {
    const int fd = openAndGreet(path, error);
    if (fd < 0) return nullptr;
    std::shared_ptr<SharedAudioServerBackend> backend(new SharedAudioServerBackend(path, hardware, retryQueue));
    backend->fd_ = fd;
    backend->generation_ = 1;
    backend->connected_ = true;
    backend->startReader(fd, 1);
    return backend;
}

void SharedAudioServerBackend::stop() {
    std::lock_guard life(lifecycle_);
    {
        std::lock_guard write(writeMutex_);
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        connected_ = false;
        if (retryTimer_) retryTimer_->cancel();
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
        // A polled read waiting for its answer gives up.
        if (pollFd_ >= 0) shutdown(pollFd_, SHUT_RDWR);
        readAhead_.clear();
        for (auto& [id, p] : pending_) {
            p->reply.status = kAudioHardwareNotRunningError;
            p->done = true;
        }
        pending_.clear();
    }
    replied_.notify_all();
    if (reader_.joinable()) reader_.join();
    {
        std::lock_guard poll(pollMutex_);
        closePollConnection();
    }
    std::lock_guard write(writeMutex_);
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool SharedAudioServerBackend::isConnected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

void SharedAudioServerBackend::startReader(int fd, uint64_t generation) {
    reader_ = std::thread([this, fd, generation] { readLoop(fd, generation); });
    // Named, so that its wake-ups can be told apart (top -H, /proc/PID/task).
    pthread_setname_np(reader_.native_handle(), kReaderThreadName);
}

void SharedAudioServerBackend::readLoop(int fd, uint64_t generation) {
    while (auto message = receiveMessage(fd)) {
        if (message->type == Type::Notice) {
            if (!message->addresses.empty()) hardware_.propertiesChanged(message->object, message->addresses);
        } else if (message->type == Type::Reply) {
            std::lock_guard lock(mutex_);
            auto it = pending_.find(message->id);
            if (it == pending_.end()) continue;  // a reply nobody waits for (given up, or sent without waiting)
            if (const auto& key = it->second->subscription; key && message->status != kAudioHardwareNoError) {
                subscriptions_.erase(*key);
                diagnosticLine("audio server: a subscription of object " + std::to_string(std::get<0>(*key)) +
                               " was refused (" + std::to_string(message->status) + ")");
            }
            it->second->reply = std::move(*message);
            it->second->done = true;
            pending_.erase(it);
            replied_.notify_all();
        }
    }
    connectionLost(generation);
}

void SharedAudioServerBackend::connectionLost(uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || generation != generation_ || !connected_) return;
        connected_ = false;
        shutdown(fd_, SHUT_RDWR);
        readAhead_.clear();
        for (auto& [id, p] : pending_) {
            p->reply.status = kAudioHardwareNotRunningError;
            p->done = true;
        }
        pending_.clear();
    }
    replied_.notify_all();
    // The programs look at the device list again and find no hardware.
    announceOwnedObjects(false);
    scheduleRetry();
}

void SharedAudioServerBackend::scheduleRetry() {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    std::weak_ptr<SharedAudioServerBackend> weak = weak_from_this();
    retryTimer_ = retryQueue_.after(std::chrono::seconds(1), [weak] {
        if (auto self = weak.lock()) self->retry();
    });
}

void SharedAudioServerBackend::retry() {
    std::lock_guard life(lifecycle_);
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || connected_) return;
    }
    if (reader_.joinable()) reader_.join();
    const int fd = openAndGreet(path_, nullptr);
    if (fd < 0) {
        scheduleRetry();
        return;
    }
    std::map<Key, uint32_t> again;
    uint64_t generation;
    {
        std::lock_guard write(writeMutex_);
        std::lock_guard lock(mutex_);
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
        generation = ++generation_;
        connected_ = true;
        // Object IDs of a new server run may mean other things.
        shapes_.clear();
        readAhead_.clear();
        eachRefused_ = false;
        again = subscriptions_;
    }
    startReader(fd, generation);
    for (const auto& entry : again) {
        const Key& key = entry.first;
        auto q = request(Type::Subscribe, std::get<0>(key), {std::get<1>(key), std::get<2>(key), std::get<3>(key)});
        q.size = 1;
        exchange(q, nullptr);
    }
    announceOwnedObjects(true);
}

void SharedAudioServerBackend::announceOwnedObjects(bool restarted) {
    std::vector<AudioObjectPropertyAddress> changed;
    if (restarted)
        changed.push_back({kAudioHardwarePropertyServiceRestarted, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain});
    changed.push_back({kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain});
    hardware_.propertiesChanged(kAudioObjectSystemObject, changed);
}

OSStatus SharedAudioServerBackend::exchange(AudioServerMessage& q, AudioServerMessage* reply) {
    auto pending = std::make_shared<Pending>();
    if (OSStatus status = send(q, pending)) return status;
    return await(q.id, pending, reply);
}

OSStatus SharedAudioServerBackend::send(AudioServerMessage& q, const std::shared_ptr<Pending>& pending) {
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (!connected_) return kAudioHardwareNotRunningError;
        q.id = nextId_++;
        if (nextId_ == 0) nextId_ = 1;  // 0 is for requests sent without waiting
        generation = generation_;
    }
    auto bytes = encodeAudioServerMessage(q, PropertyListSerialization::Format::XML);
    if (!bytes) return kAudioHardwareIllegalOperationError;
    std::lock_guard write(writeMutex_);
    int fd;
    {
        std::lock_guard lock(mutex_);
        if (!connected_ || generation != generation_) return kAudioHardwareNotRunningError;
        pending_[q.id] = pending;
        fd = fd_;
    }
    // A broken connection is noticed by the reader, which answers every waiting caller.
    sendAllToSocket(fd, bytes->data(), bytes->size());
    return kAudioHardwareNoError;
}

OSStatus SharedAudioServerBackend::await(uint32_t id, const std::shared_ptr<Pending>& pending, AudioServerMessage* reply) {
    std::unique_lock lock(mutex_);
    if (!replied_.wait_for(lock, kReplyTimeout, [&] { return pending->done; })) {
        pending_.erase(id);
        return kAudioHardwareNotRunningError;
    }
    const OSStatus status = pending->reply.status;
    if (reply) *reply = std::move(pending->reply);
    return status;
}

void SharedAudioServerBackend::sendWithoutReply(AudioServerMessage& q) {
    q.id = 0;
    auto bytes = encodeAudioServerMessage(q, PropertyListSerialization::Format::XML);
    if (!bytes) return;
    std::lock_guard write(writeMutex_);
    int fd;
    {
        std::lock_guard lock(mutex_);
        if (!connected_) return;
        fd = fd_;
    }
    sendAllToSocket(fd, bytes->data(), bytes->size());
}

OSStatus SharedAudioServerBackend::shapeOf(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                           AudioDataShape& shape) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = shapes_.find(keyOf(object, address)); it != shapes_.end()) {
            shape = it->second;
            return kAudioHardwareNoError;
        }
    }
    auto q = request(Type::Shape, object, address);
    AudioServerMessage reply;
    if (OSStatus status = exchange(q, &reply)) return status;
    auto unpacked = AudioDataShape::unpack(reply.size);
    if (!unpacked) return kAudioHardwareUnspecifiedError;
    shape = *unpacked;
    std::lock_guard lock(mutex_);
    if (shapes_.size() >= kMaxCachedShapes) shapes_.clear();
    shapes_[keyOf(object, address)] = shape;
    return kAudioHardwareNoError;
}

void SharedAudioServerBackend::forgetShape(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                           OSStatus status) {
    // An address that is not there now (its unit gone or offline, no server) keeps its shape for
    // when it is back: a unit's departure would otherwise cost a question for each of its
    // addresses on its return. A value that came in another shape than the one kept still drops
    // it (the server decides anew).
    if (status == kAudioHardwareBadObjectError || status == kAudioHardwareUnknownPropertyError ||
        status == kAudioHardwareNotRunningError)
        return;
    std::lock_guard lock(mutex_);
    shapes_.erase(keyOf(object, address));
}

namespace {

// The qualifier as it crosses: a reference where the plug-in takes one, raw bytes otherwise.
std::optional<AudioServerDatum> qualifierDatum(const AudioDataShape& shape, UInt32 size, const void* qualifier) {
    if (size == 0) return AudioServerDatum::none();
    if (!qualifier || size > kAudioServerMaxValueSize) return std::nullopt;
    if (shape.referenceQualifier && size == kReferenceDataSize)
        return AudioServerDatum::ofReference(*static_cast<const PlistRef*>(qualifier));
    return AudioServerDatum::ofBytes(qualifier, size);
}

}  // namespace

OSStatus SharedAudioServerBackend::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                       UInt32 qualifierSize, const void* qualifier,
                                                       UInt32* outDataSize) {
    const OSStatus status = getSizeFromServer(object, address, qualifierSize, qualifier, outDataSize);
    if (status == kAudioHardwareNotRunningError && isSystemOwnedObjects(object, address)) {
        *outDataSize = 0;  // no server, no objects
        return kAudioHardwareNoError;
    }
    return status;
}

OSStatus SharedAudioServerBackend::getSizeFromServer(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                     UInt32 qualifierSize, const void* qualifier, UInt32* outDataSize) {
    auto q = request(Type::GetSize, object, address);
    if (qualifierSize > 0) {
        AudioDataShape shape;
        if (OSStatus status = shapeOf(object, address, shape)) return status;
        auto datum = qualifierDatum(shape, qualifierSize, qualifier);
        if (!datum) return kAudioHardwareIllegalOperationError;
        q.qualifier = std::move(*datum);
    }
    AudioServerMessage reply;
    if (OSStatus status = exchange(q, &reply)) return status;
    // The size is the server's word, and callers allocate it: it is held to what a reply to the
    // read that follows can carry.
    if (reply.size > kAudioServerMaxValueSize) return kAudioHardwareBadPropertySizeError;
    *outDataSize = reply.size;
    return kAudioHardwareNoError;
}

OSStatus SharedAudioServerBackend::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                   UInt32 qualifierSize, const void* qualifier, UInt32* ioDataSize,
                                                   void* outData) {
    const OSStatus status = getFromServer(object, address, qualifierSize, qualifier, ioDataSize, outData);
    if (status == kAudioHardwareNotRunningError && isSystemOwnedObjects(object, address)) {
        // No server, no objects: the programs show no hardware until one answers again.
        *ioDataSize = 0;
        return kAudioHardwareNoError;
    }
    return status;
}

OSStatus SharedAudioServerBackend::getFromServer(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                 UInt32 qualifierSize, const void* qualifier, UInt32* ioDataSize,
                                                 void* outData) {
    AudioDataShape shape;
    if (OSStatus status = shapeOf(object, address, shape)) return status;
    auto q = request(Type::Get, object, address);
    q.size = *ioDataSize;
    auto datum = qualifierDatum(shape, qualifierSize, qualifier);
    if (!datum) return kAudioHardwareIllegalOperationError;
    q.qualifier = std::move(*datum);
    AudioValueTranslation* translation = nullptr;
    if (shape.get == AudioDataPassing::Translation && *ioDataSize == kAudioValueTranslationDataSize && outData) {
        // The record points into this process: its input crosses as bytes, its output comes back.
        translation = static_cast<AudioValueTranslation*>(outData);
        if ((!translation->mInputData && translation->mInputDataSize) ||
            translation->mInputDataSize > kAudioServerMaxValueSize ||
            translation->mOutputDataSize != kReferenceDataSize || !translation->mOutputData)
            return kAudioHardwareBadPropertySizeError;
        q.data = AudioServerDatum::ofBytes(translation->mInputData, translation->mInputDataSize);
    }
    AudioServerMessage reply;
    if (OSStatus status = exchange(q, &reply)) {
        forgetShape(object, address, status);
        return status;
    }
    switch (shape.get) {
    case AudioDataPassing::Bytes:
        if (reply.data.kind != AudioServerDatum::Kind::Bytes || reply.data.bytes.size() > *ioDataSize) break;
        if (!reply.data.bytes.empty()) std::memcpy(outData, reply.data.bytes.data(), reply.data.bytes.size());
        *ioDataSize = static_cast<UInt32>(reply.data.bytes.size());
        return kAudioHardwareNoError;
    case AudioDataPassing::Reference:
        if (reply.data.kind != AudioServerDatum::Kind::Reference || *ioDataSize != kReferenceDataSize || !outData) break;
        *static_cast<PlistRef*>(outData) = std::move(reply.data.reference);
        return kAudioHardwareNoError;
    case AudioDataPassing::Translation:
        if (reply.data.kind != AudioServerDatum::Kind::Reference || !translation) break;
        *static_cast<PlistRef*>(translation->mOutputData) = std::move(reply.data.reference);
        return kAudioHardwareNoError;
    }
    forgetShape(object, address, kAudioHardwareUnspecifiedError);
    return kAudioHardwareUnspecifiedError;
}

OSStatus SharedAudioServerBackend::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                   UInt32 qualifierSize, const void* qualifier, UInt32 dataSize,
                                                   const void* data) {
    AudioDataShape shape;
    if (OSStatus status = shapeOf(object, address, shape)) return status;
    auto q = request(Type::Set, object, address);
    q.size = dataSize;
    auto datum = qualifierDatum(shape, qualifierSize, qualifier);
    if (!datum) return kAudioHardwareIllegalOperationError;
    q.qualifier = std::move(*datum);
    if (shape.set == AudioDataPassing::Reference && dataSize == kReferenceDataSize && data) {
        q.data = AudioServerDatum::ofReference(*static_cast<const PlistRef*>(data));
    } else {
        if (dataSize > kAudioServerMaxValueSize) return kAudioHardwareBadPropertySizeError;
        q.data = AudioServerDatum::ofBytes(data, data ? dataSize : 0);
    }
    OSStatus status = exchange(q, nullptr);
    if (status) forgetShape(object, address, status);
    return status;
}

OSStatus SharedAudioServerBackend::isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                      bool* outSettable) {
    auto q = request(Type::IsSettable, object, address);
    AudioServerMessage reply;
    if (OSStatus status = exchange(q, &reply)) return status;
    *outSettable = reply.size != 0;
    return kAudioHardwareNoError;
}

bool SharedAudioServerBackend::hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    auto q = request(Type::Has, object, address);
    AudioServerMessage reply;
    return exchange(q, &reply) == kAudioHardwareNoError && reply.size != 0;
}

namespace {

// The answers of a GetEach reply, one per read; every read fails alike when the reply does not fit.
void takeEachReply(const AudioServerMessage& reply, OSStatus status, std::vector<AudioReferenceRead>& reads) {
    const PlistArray* items = nullptr;
    if (!status && reply.data.kind == AudioServerDatum::Kind::Reference && reply.data.reference)
        items = reply.data.reference->array();
    if (!status && (!items || items->size() != reads.size())) status = kAudioHardwareUnspecifiedError;
    for (size_t i = 0; i < reads.size(); ++i) {
        auto& read = reads[i];
        read.value.reset();
        read.bytes = nullptr;
        read.size = 0;
        read.status = status;
        if (status) continue;
        const PlistValue* itemStatus = (*items)[i].get("status");
        const auto code = itemStatus ? itemStatus->integer() : std::nullopt;
        if (!code || *code < INT32_MIN || *code > INT32_MAX) {
            read.status = kAudioHardwareUnspecifiedError;
            continue;
        }
        read.status = static_cast<OSStatus>(*code);
        if (const PlistValue* value = (*items)[i].get("value"); value && !read.status) read.value = makePlistRef(*value);
    }
}

}  // namespace

void SharedAudioServerBackend::getPolledReferences(AudioObjectID object, std::vector<AudioReferenceRead>& reads,
                                                   std::chrono::steady_clock::duration interval) {
    if (reads.empty()) return;
    bool refused;
    {
        std::lock_guard lock(mutex_);
        refused = eachRefused_;
    }
    // A server that predates reading several values at once is asked for each in turn.
    if (refused) return AudioHardwareBackend::getPolledReferences(object, reads, interval);
    AudioServerMessage reply;
    OSStatus status;
    {
        std::lock_guard poll(pollMutex_);
        const int fd = pollConnection();
        if (fd >= 0 && metersRefusedGeneration_ != pollGeneration_) {
            status = pollBySubscription(fd, object, reads, interval);
            if (status == kAudioHardwareNoError) return;
            if (status != kAudioHardwareIllegalOperationError) {
                for (auto& read : reads) {
                    read.value.reset();
                    read.bytes = nullptr;
                    read.size = 0;
                    read.status = status;
                }
                return;
            }
            metersRefusedGeneration_ = pollGeneration_;
        }
        std::vector<AudioObjectPropertyAddress> addresses;
        addresses.reserve(reads.size());
        for (const auto& read : reads) addresses.push_back(read.address);
        // The connection may have gone meanwhile.
        const int again = fd >= 0 ? pollConnection() : -1;
        status = again >= 0 ? pollOverOwnConnection(again, object, addresses, interval, reply)
                            : pollOverFirstConnection(object, addresses, interval, reply);
    }
    if (status == kAudioHardwareIllegalOperationError && reply.type == Type::Reply && reply.data.kind == AudioServerDatum::Kind::None) {
        {
            std::lock_guard lock(mutex_);
            eachRefused_ = true;
        }
        return AudioHardwareBackend::getPolledReferences(object, reads, interval);
    }
    takeEachReply(reply, status, reads);
}

OSStatus SharedAudioServerBackend::pollOverFirstConnection(AudioObjectID object,
                                                           const std::vector<AudioObjectPropertyAddress>& addresses,
                                                           std::chrono::steady_clock::duration interval,
                                                           AudioServerMessage& reply) {
    // The reads asked for ahead answer when they are the same and recent; one still on its way is
    // waited for. Otherwise (the first call, other reads, a pause) they are read now.
    std::optional<ReadAhead> ahead;
    {
        std::lock_guard lock(mutex_);
        if (auto it = readAhead_.find(object); it != readAhead_.end()) {
            ahead = std::move(it->second);
            readAhead_.erase(it);
        }
    }
    OSStatus status;
    if (ahead && ahead->addresses == addresses && std::chrono::steady_clock::now() - ahead->sentAt <= 2 * interval) {
        status = await(ahead->id, ahead->pending, &reply);
    } else {
        auto q = request(Type::GetEach, object);
        q.addresses = addresses;
        status = exchange(q, &reply);
    }
    // Without a server there is nothing to ask for; the next call tries again. A server that
    // refused the reads is not asked again.
    const bool refusal = status == kAudioHardwareIllegalOperationError && reply.type == Type::Reply &&
                         reply.data.kind == AudioServerDatum::Kind::None;
    if (status != kAudioHardwareNotRunningError && !refusal) sendReadAhead(object, addresses);
    return status;
}

int SharedAudioServerBackend::pollConnection() {
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || !connected_) generation = 0;
        else generation = generation_;
        if (pollFd_ >= 0 && generation && pollGeneration_ == generation) return pollFd_;
    }
    // Gone with the run of the server it was opened to: nothing read ahead over it answers.
    closePollConnection();
    if (!generation || pollRefusedGeneration_ == generation) return -1;
    const int fd = openAndGreet(path_, nullptr);
    if (fd < 0) {
        pollRefusedGeneration_ = generation;
        return -1;
    }
    setReceiveTimeout(fd, std::chrono::duration_cast<std::chrono::milliseconds>(kReplyTimeout));
    std::lock_guard lock(mutex_);
    if (stopped_ || !connected_ || generation_ != generation) {
        close(fd);
        return -1;
    }
    pollFd_ = fd;
    pollGeneration_ = generation;
    return fd;
}

void SharedAudioServerBackend::closePollConnection() {
    int fd;
    {
        std::lock_guard lock(mutex_);
        fd = pollFd_;
        pollFd_ = -1;
    }
    if (fd >= 0) close(fd);
    pollAhead_.clear();
    meterSubscriptions_.clear();
    pollInputSize_ = 0;
}

namespace {

// Subscriptions are renewed well within their lease; one not renewed for this long may have
// lapsed at the server, and what is still in the socket for it is old.
constexpr auto kMeterLease = std::chrono::microseconds(kAudioServerMeterLeaseMicroseconds);
constexpr auto kMeterRenewal = kMeterLease / 3;
constexpr auto kMeterLapse = kMeterLease * 2 / 3;

bool sameAddresses(const std::vector<AudioObjectPropertyAddress>& addresses, const std::vector<AudioReferenceRead>& reads) {
    if (addresses.size() != reads.size()) return false;
    for (size_t i = 0; i < reads.size(); ++i) {
        const auto& a = addresses[i];
        const auto& b = reads[i].address;
        if (a.mSelector != b.mSelector || a.mScope != b.mScope || a.mElement != b.mElement) return false;
    }
    return true;
}

}  // namespace

OSStatus SharedAudioServerBackend::pollBySubscription(int fd, AudioObjectID object, std::vector<AudioReferenceRead>& reads,
                                                      std::chrono::steady_clock::duration interval) {
    const auto now = std::chrono::steady_clock::now();
    auto it = meterSubscriptions_.find(object);
    if (it == meterSubscriptions_.end()) {
        // Subscriptions are few per program (one per metered object); a map that somehow grows
        // past the cap starts afresh.
        if (meterSubscriptions_.size() >= kAudioServerMaxMeterObjects) meterSubscriptions_.clear();
        it = meterSubscriptions_.emplace(object, MeterSubscription{}).first;
    }
    MeterSubscription& subscription = it->second;
    const bool changed = !sameAddresses(subscription.addresses, reads) || subscription.interval != interval;
    const bool lapsed = now - subscription.renewedAt >= kMeterLapse;
    if (changed || lapsed || now - subscription.renewedAt >= kMeterRenewal) {
        if (changed) {
            subscription.addresses.clear();
            for (const auto& read : reads) subscription.addresses.push_back(read.address);
            subscription.interval = interval;
        }
        if (!sendMeterSubscription(fd, object, subscription)) {
            closePollConnection();
            return kAudioHardwareNotRunningError;
        }
        // New addresses, or blocks from before a pause: those that count come after its reply.
        if (changed || lapsed) {
            subscription.hasLatest = false;
            subscription.blocksAfterReply = true;
        }
    }
    // What arrived meanwhile; when nothing did for a while (the first call, a server that fell
    // behind), the server's next message.
    bool refused = false;
    if (!takeArrived(fd, std::chrono::milliseconds(0), refused)) return kAudioHardwareNotRunningError;
    const auto stale = std::max<std::chrono::steady_clock::duration>(4 * interval, kMeterRenewal);
    const auto deadline = now + kReplyTimeout;
    while (!refused && (!subscription.hasLatest || std::chrono::steady_clock::now() - subscription.latestAt > stale)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !takeArrived(fd, left, refused)) {
            closePollConnection();
            return kAudioHardwareNotRunningError;
        }
    }
    if (refused) return kAudioHardwareIllegalOperationError;
    // The blocks, where they lie until the next call for the object; a count that does not match
    // the reads fails them all.
    if (subscription.fresh) {
        std::swap(subscription.latest, subscription.handedOut);
        subscription.fresh = false;
    }
    AudioServerMeterReader table(subscription.handedOut.data(), subscription.handedOut.size());
    AudioServerMeterReader::Object entry;
    const bool fits = table.nextObject(entry) && entry.blocks == reads.size();
    for (auto& read : reads) {
        read.value.reset();
        read.bytes = nullptr;
        read.size = 0;
        AudioServerMeterReader::Block block;
        if (!fits || !table.nextBlock(block)) {
            read.status = kAudioHardwareUnspecifiedError;
            continue;
        }
        read.status = block.status;
        if (!block.status) {
            read.bytes = block.data;
            read.size = block.size;
        }
    }
    return kAudioHardwareNoError;
}

bool SharedAudioServerBackend::sendMeterSubscription(int fd, AudioObjectID object, MeterSubscription& subscription) {
    auto q = request(Type::MeterSubscribe, object);
    q.addresses = subscription.addresses;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(subscription.interval).count();
    q.size = static_cast<uint32_t>(std::clamp<int64_t>(micros, kAudioServerMinMeterInterval, kAudioServerMaxMeterInterval));
    q.id = pollNextId_++;
    if (pollNextId_ == 0) pollNextId_ = 1;
    auto bytes = encodeAudioServerMessage(q, PropertyListSerialization::Format::XML);
    if (!bytes || !sendAllToSocket(fd, bytes->data(), bytes->size())) return false;
    subscription.awaiting = q.id;
    subscription.renewedAt = std::chrono::steady_clock::now();
    return true;
}

bool SharedAudioServerBackend::takeArrived(int fd, std::chrono::milliseconds wait, bool& refused) {
    if (wait.count() > 0) {
        pollfd ready{fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, static_cast<int>(std::min<int64_t>(wait.count(), INT32_MAX)));
        if (n < 0 && errno != EINTR) return false;
        if (n <= 0) return true;
    }
    // Everything there is, into the buffer (grown as needed, then used again). A stream socket
    // hands over all it holds up to the room offered: a read that leaves room emptied it, and a
    // tick takes one call, not a second to hear that nothing is left.
    for (;;) {
        if (pollInput_.size() - pollInputSize_ < 16384) pollInput_.resize(std::max<size_t>(65536, 2 * pollInput_.size()));
        const size_t room = pollInput_.size() - pollInputSize_;
        const ssize_t n = ::recv(fd, pollInput_.data() + pollInputSize_, room, MSG_DONTWAIT);
        if (n > 0) {
            pollInputSize_ += static_cast<size_t>(n);
            if (static_cast<size_t>(n) < room) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;  // the end, or an error
    }
    // Every whole message: replies to subscriptions and meter tables; a partial one waits.
    const auto now = std::chrono::steady_clock::now();
    size_t at = 0;
    while (pollInputSize_ - at >= 4) {
        const uint32_t length = audioServerFrameLength(pollInput_.data() + at);
        if (length > kAudioServerMaxMessageSize) return false;
        if (pollInputSize_ - at - 4 < length) break;
        const uint8_t* body = pollInput_.data() + at + 4;
        at += 4 + size_t(length);
        if (length > 0 && body[0] == static_cast<uint8_t>(Type::Reply)) {
            auto reply = decodeAudioServerMessage(body, length, AudioServerDecodeOptions{});
            if (!reply) continue;
            for (auto& [object, subscription] : meterSubscriptions_) {
                if (subscription.awaiting == 0 || subscription.awaiting != reply->id) continue;
                subscription.awaiting = 0;
                subscription.blocksAfterReply = false;
                if (reply->status != kAudioHardwareNoError) refused = true;
                else subscription.tag = reply->size;
            }
            continue;
        }
        const auto table = audioServerMeterTableOf(body, length);
        if (!table) continue;  // nothing this connection waits for
        // A table read whole before any of it counts.
        AudioServerMeterReader check(table->first, table->second);
        AudioServerMeterReader::Object entry;
        AudioServerMeterReader::Block block;
        while (check.nextObject(entry))
            while (check.nextBlock(block)) {
            }
        if (!check.ok()) continue;
        AudioServerMeterReader reader(table->first, table->second);
        for (;;) {
            const uint8_t* start = reader.position();
            if (!reader.nextObject(entry)) break;
            while (reader.nextBlock(block)) {
            }
            auto it = meterSubscriptions_.find(entry.object);
            if (it == meterSubscriptions_.end()) continue;
            auto& subscription = it->second;
            if (subscription.blocksAfterReply || subscription.tag == 0 || entry.tag != subscription.tag) continue;
            subscription.latest.assign(start, reader.position());
            subscription.latestAt = now;
            subscription.hasLatest = true;
            subscription.fresh = true;
        }
    }
    if (at) {
        std::memmove(pollInput_.data(), pollInput_.data() + at, pollInputSize_ - at);
        pollInputSize_ -= at;
    }
    return true;
}

OSStatus SharedAudioServerBackend::pollOverOwnConnection(int fd, AudioObjectID object,
                                                         const std::vector<AudioObjectPropertyAddress>& addresses,
                                                         std::chrono::steady_clock::duration interval,
                                                         AudioServerMessage& reply) {
    // As over the first connection: the reads asked for ahead answer when they are the same and
    // recent, otherwise they are read now (and the old answer, when it comes, is passed over).
    std::optional<PollAhead> ahead;
    if (auto it = pollAhead_.find(object); it != pollAhead_.end()) {
        ahead = std::move(it->second);
        pollAhead_.erase(it);
    }
    if (ahead && (ahead->addresses != addresses || std::chrono::steady_clock::now() - ahead->sentAt > 2 * interval))
        ahead.reset();
    std::optional<AudioServerMessage> answer;
    if (ahead && ahead->reply) {
        answer = std::move(ahead->reply);
    } else {
        std::optional<uint32_t> id = ahead ? std::optional(ahead->id) : sendPolled(fd, object, addresses);
        if (id) answer = receivePolled(fd, *id);
    }
    if (!answer) {
        // The server went, or stopped answering: the first connection's reader tells the
        // programs; the next call opens the polling connection again if the server is there.
        closePollConnection();
        return kAudioHardwareNotRunningError;
    }
    reply = std::move(*answer);
    const OSStatus status = reply.status;
    if (status == kAudioHardwareIllegalOperationError && reply.data.kind == AudioServerDatum::Kind::None) return status;
    PollAhead next;
    next.addresses = addresses;
    next.sentAt = std::chrono::steady_clock::now();
    const auto id = sendPolled(fd, object, addresses);
    if (!id) {
        closePollConnection();
        return status;
    }
    next.id = *id;
    // Read-aheads are few per program (one per metered object); a map that somehow grows past the
    // cap starts afresh.
    if (pollAhead_.size() >= kMaxCachedShapes) pollAhead_.clear();
    pollAhead_[object] = std::move(next);
    return status;
}

std::optional<uint32_t> SharedAudioServerBackend::sendPolled(int fd, AudioObjectID object,
                                                             const std::vector<AudioObjectPropertyAddress>& addresses) {
    auto q = request(Type::GetEach, object);
    q.addresses = addresses;
    q.id = pollNextId_++;
    if (pollNextId_ == 0) pollNextId_ = 1;
    auto bytes = encodeAudioServerMessage(q, PropertyListSerialization::Format::XML);
    if (!bytes || !sendAllToSocket(fd, bytes->data(), bytes->size())) return std::nullopt;
    return q.id;
}

std::optional<AudioServerMessage> SharedAudioServerBackend::receivePolled(int fd, uint32_t id) {
    // The server answers a connection's requests in turn: the answers before this one are those
    // of reads asked for ahead for other objects (kept for their calls) or given up (passed over).
    while (auto message = receiveMessage(fd)) {
        if (message->type != Type::Reply) continue;
        if (message->id == id) return message;
        for (auto& [object, ahead] : pollAhead_)
            if (ahead.id == message->id && !ahead.reply) {
                ahead.reply = std::move(*message);
                break;
            }
    }
    return std::nullopt;
}

void SharedAudioServerBackend::sendReadAhead(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses) {
    ReadAhead ahead;
    ahead.addresses = addresses;
    ahead.pending = std::make_shared<Pending>();
    ahead.sentAt = std::chrono::steady_clock::now();
    auto q = request(Type::GetEach, object);
    q.addresses = addresses;
    if (send(q, ahead.pending)) return;
    ahead.id = q.id;
    std::lock_guard lock(mutex_);
    if (!connected_) return;  // lost meanwhile: its reply never comes
    // Read-aheads are few per program (one per metered object); a map that somehow grows past the
    // cap starts afresh.
    if (readAhead_.size() >= kMaxCachedShapes) readAhead_.clear();
    readAhead_[object] = std::move(ahead);
}

OSStatus SharedAudioServerBackend::listenerAdded(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    const Key key = keyOf(object, address);
    bool connected;
    bool objectTaken;
    {
        std::lock_guard lock(mutex_);
        // A further listener of an address hears the notices its subscription brings already.
        if (++subscriptions_[key] > 1) return kAudioHardwareNoError;
        connected = connected_;
        // Another address of the object subscribed: the server knows the object.
        auto other = subscriptions_.lower_bound(Key{object, 0, 0, 0});
        if (other != subscriptions_.end() && other->first == key) ++other;
        objectTaken = other != subscriptions_.end() && std::get<0>(other->first) == object;
    }
    // Without a server the address is kept and subscribed once the server is back.
    if (!connected) return kAudioHardwareNoError;
    auto q = request(Type::Subscribe, object, address);
    q.size = 1;
    // A view listens to dozens of addresses of each object it shows: the subscriptions of an object
    // the server already took go without waiting for their answers, which come in their order before
    // the answer to any later call. One refused all the same (the object gone, the client at its
    // cap) leaves the books when its answer comes, and the refusal is logged.
    OSStatus status;
    if (objectTaken) {
        auto unwaited = std::make_shared<Pending>();
        unwaited->subscription = key;
        status = send(q, unwaited);
    } else {
        status = exchange(q, nullptr);
    }
    if (status == kAudioHardwareNotRunningError) return kAudioHardwareNoError;
    if (status != kAudioHardwareNoError) {
        std::lock_guard lock(mutex_);
        subscriptions_.erase(key);
    }
    return status;
}

void SharedAudioServerBackend::listenerRemoved(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    {
        std::lock_guard lock(mutex_);
        auto it = subscriptions_.find(keyOf(object, address));
        if (it == subscriptions_.end()) return;
        if (--it->second > 0) return;  // other listeners of the address remain
        subscriptions_.erase(it);
    }
    auto q = request(Type::Unsubscribe, object, address);
    sendWithoutReply(q);
}

OSStatus SharedAudioServerBackend::control(const std::vector<std::string>& words, std::string* text) {
    auto q = request(Type::Control);
    q.words = words;
    AudioServerMessage reply;
    const OSStatus status = exchange(q, &reply);
    if (text) {
        text->clear();
        if (reply.data.kind == AudioServerDatum::Kind::Bytes) text->assign(reply.data.bytes.begin(), reply.data.bytes.end());
    }
    return status;
}

}  // namespace platform
