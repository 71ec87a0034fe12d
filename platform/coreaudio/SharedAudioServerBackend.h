#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/AudioServerWire.h"

namespace platform {

// The HAL backend of a program that uses the shared emulated audio server: forwards the property
// calls over one connection (from any thread; each caller waits for its own reply) and subscribes
// the addresses that listeners are added for. The server's notices arrive on a reader thread and
// go to AudioHardware::propertiesChanged, so listener blocks run on their queues as with an
// embedded emulator.
//
// Polled reads (the meter blocks, getPolledReferences) go over a second connection of their own,
// read only by the polling caller, as a meter subscription: the server writes the blocks of every
// subscribed object at the caller's interval, unasked, in one message a tick, and the call takes
// the latest that arrived, where it lies in a buffer used again every call (the answer's bytes,
// not a value made for each). What arrives sits in the socket until the next call and wakes no
// thread. A call renews the subscription now and then; once the calls stop, it lapses at the
// server. A call that finds nothing new since a while (the first, or after a pause) waits for the
// server's next message.
//
// A server that takes no meter subscription is asked with one request per object and call; once
// answered, the same reads are asked for again at once, so that the next call finds its answer
// waiting, about one interval old. A server that takes no second connection is polled over the
// first in the same way.
//
// When the server goes away, every call answers kAudioHardwareNotRunningError, except the system
// object's "ownd", which reads as an empty list (no hardware) and is announced at once; the backend
// tries again every second on the given queue's clock, subscribes its listeners' addresses again
// and, once it is back, announces "srst" (a new server run: its IDs may name other objects) and
// "ownd".
class SharedAudioServerBackend final : public AudioHardwareBackend,
                                       public std::enable_shared_from_this<SharedAudioServerBackend> {
public:
    // Connects to the server at `path` and greets it. Nothing, with the reason, when no server
    // answers there (or it is not this user's, or speaks another version).
    static std::shared_ptr<SharedAudioServerBackend> connect(const std::string& path, AudioHardware& hardware,
                                                             DispatchQueue& retryQueue, std::string* error = nullptr);
    ~SharedAudioServerBackend() override;

    // Closes the connection for good: no notice, retry or call reaches the server afterwards.
    void stop();
    bool isConnected() const;
    const std::string& path() const { return path_; }

    // A command of the server's own (zelmar-emulator status, unplug, ...): its status and text.
    OSStatus control(const std::vector<std::string>& words, std::string* text);

    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                                 const void* qualifier, UInt32* outDataSize) override;
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                             const void* qualifier, UInt32* ioDataSize, void* outData) override;
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                             const void* qualifier, UInt32 dataSize, const void* data) override;
    OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                bool* outSettable) override;
    bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) override;
    void getPolledReferences(AudioObjectID object, std::vector<AudioReferenceRead>& reads,
                             std::chrono::steady_clock::duration interval) override;
    OSStatus listenerAdded(AudioObjectID object, const AudioObjectPropertyAddress& address) override;
    void listenerRemoved(AudioObjectID object, const AudioObjectPropertyAddress& address) override;

    // The name of the thread that reads the server's notices and replies.
    static constexpr const char* kReaderThreadName = "audio-server";
    // How long a caller waits for its reply before answering kAudioHardwareNotRunningError.
    static constexpr std::chrono::seconds kReplyTimeout{5};

private:
    using Key = std::tuple<AudioObjectID, uint32_t, uint32_t, uint32_t>;
    struct Pending {
        bool done = false;
        AudioServerMessage reply;
        // A subscription nobody waits for: refused, it leaves the books (the server holds none).
        std::optional<Key> subscription;
    };
    // The polled reads of an object asked for ahead of the next call, over the polling connection:
    // its request's id there, and its answer once a read for another object came across it.
    struct PollAhead {
        std::vector<AudioObjectPropertyAddress> addresses;
        uint32_t id = 0;
        std::chrono::steady_clock::time_point sentAt;
        std::optional<AudioServerMessage> reply;
    };
    // The meter subscription of an object over the polling connection.
    struct MeterSubscription {
        std::vector<AudioObjectPropertyAddress> addresses;
        std::chrono::steady_clock::duration interval{};
        std::chrono::steady_clock::time_point renewedAt;
        uint32_t awaiting = 0;          // the last subscription message, until its reply came
        bool blocksAfterReply = false;  // blocks count only after that reply (new addresses, a pause)
        uint32_t tag = 0;               // the tag of the blocks of these addresses
        Bytes latest;           // the object's latest entry of a meter table, as it came
        std::chrono::steady_clock::time_point latestAt;
        bool hasLatest = false;
        bool fresh = false;     // latest came after the entry handed out
        Bytes handedOut;        // the entry the last call's reads point into
    };
    // The polled reads of an object asked for ahead of the next call, over the first connection.
    struct ReadAhead {
        std::vector<AudioObjectPropertyAddress> addresses;
        uint32_t id = 0;
        std::shared_ptr<Pending> pending;
        std::chrono::steady_clock::time_point sentAt;
    };

    SharedAudioServerBackend(std::string path, AudioHardware& hardware, DispatchQueue& retryQueue);
    static int openAndGreet(const std::string& path, std::string* error);
    void startReader(int fd, uint64_t generation);
    void readLoop(int fd, uint64_t generation);
    void connectionLost(uint64_t generation);
    void scheduleRetry();
    void retry();
    void announceOwnedObjects(bool restarted);
    OSStatus getSizeFromServer(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                               const void* qualifier, UInt32* outDataSize);
    OSStatus getFromServer(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                           const void* qualifier, UInt32* ioDataSize, void* outData);

    // Sends a request and waits for its reply; the reply's status, or not-running.
    OSStatus exchange(AudioServerMessage& request, AudioServerMessage* reply);
    // The two halves of an exchange: send gives the request its id and registers `pending`.
    OSStatus send(AudioServerMessage& request, const std::shared_ptr<Pending>& pending);
    OSStatus await(uint32_t id, const std::shared_ptr<Pending>& pending, AudioServerMessage* reply);
    void sendReadAhead(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses);
    // Polled reads over the first connection, answered by the reader thread.
    OSStatus pollOverFirstConnection(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses,
                                     std::chrono::steady_clock::duration interval, AudioServerMessage& reply);
    // The polling connection (pollMutex_ held): its socket for this run of the server, opened
    // when first needed; -1 when there is none (no server, or it takes no second connection).
    int pollConnection();
    void closePollConnection();
    OSStatus pollOverOwnConnection(int fd, AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses,
                                   std::chrono::steady_clock::duration interval, AudioServerMessage& reply);
    std::optional<uint32_t> sendPolled(int fd, AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses);
    // Polled reads by meter subscription (pollMutex_ held). Answers the reads' common status:
    // not-running once the connection failed (closed then), illegal-operation when the server
    // takes no subscription.
    OSStatus pollBySubscription(int fd, AudioObjectID object, std::vector<AudioReferenceRead>& reads,
                                std::chrono::steady_clock::duration interval);
    bool sendMeterSubscription(int fd, AudioObjectID object, MeterSubscription& subscription);
    // Takes what arrived on the polling connection, waiting up to `wait` for something when
    // nothing has; false when the connection failed. `refused` is set when the server refused a
    // subscription.
    bool takeArrived(int fd, std::chrono::milliseconds wait, bool& refused);
    std::optional<AudioServerMessage> receivePolled(int fd, uint32_t id);
    void sendWithoutReply(AudioServerMessage& request);
    OSStatus shapeOf(AudioObjectID object, const AudioObjectPropertyAddress& address, AudioDataShape& shape);
    // Drops the shape kept for an address after a call that failed with `status`.
    void forgetShape(AudioObjectID object, const AudioObjectPropertyAddress& address, OSStatus status);
    static Key keyOf(AudioObjectID object, const AudioObjectPropertyAddress& a) {
        return {object, a.mSelector, a.mScope, a.mElement};
    }

    const std::string path_;
    AudioHardware& hardware_;
    DispatchQueue& retryQueue_;

    // Held while the connection is stopped or made again (the reader thread is joined there).
    std::mutex lifecycle_;
    // The connection: replaced only under both locks, read under either.
    std::mutex writeMutex_;
    mutable std::mutex mutex_;
    std::condition_variable replied_;
    int fd_ = -1;
    uint64_t generation_ = 0;
    bool connected_ = false;
    bool stopped_ = false;
    std::thread reader_;
    uint32_t nextId_ = 1;
    std::map<uint32_t, std::shared_ptr<Pending>> pending_;
    std::map<Key, AudioDataShape> shapes_;
    // The listeners of each address: the server holds one subscription of an address listened
    // to, made for its first listener and ended with its last, and made again after a reconnect.
    std::map<Key, uint32_t> subscriptions_;
    std::map<AudioObjectID, ReadAhead> readAhead_;
    bool eachRefused_ = false;  // the server answers no GetEach: polled reads go one by one
    // The polling connection: held by a polled read from its request to its answer. pollFd_ is
    // replaced under pollMutex_ and mutex_ (stop() shuts it down under mutex_ alone); the rest
    // is under pollMutex_.
    std::mutex pollMutex_;
    int pollFd_ = -1;
    uint64_t pollGeneration_ = 0;
    uint64_t pollRefusedGeneration_ = 0;  // the run of the server that took no second connection
    uint32_t pollNextId_ = 1;
    std::map<AudioObjectID, PollAhead> pollAhead_;
    std::map<AudioObjectID, MeterSubscription> meterSubscriptions_;
    uint64_t metersRefusedGeneration_ = 0;  // the run of the server that took no meter subscription
    // What arrived on the polling connection and is not taken yet: pollInputSize_ bytes.
    Bytes pollInput_;
    size_t pollInputSize_ = 0;
    TimerHandle retryTimer_;
};

}  // namespace platform
