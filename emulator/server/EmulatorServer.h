#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "platform/coreaudio/AudioServerWire.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::emulator {

// The command "range UNIT input|output CHANNEL trim|gain MIN MAX" read, all but the unit (which
// only the server can look up): the channel's scope and element, the setting's selector and the
// new range. Nothing, and the reason in `why`, for words that do not fit.
struct ChannelRangeCommand {
    uint32_t scope = 0;
    uint32_t element = 0;
    uint32_t valueSelector = 0;
    double minimum = 0;
    double maximum = 0;
};
std::optional<ChannelRangeCommand> parseChannelRangeCommand(const std::vector<std::string>& words, std::string* why);

// The shared emulated audio server: one Emulator answering the programs of this user over a Unix
// stream socket, on the run loop it is given (the emulator's own queue). Each client's calls are
// answered in order; its subscriptions get the notices of the addresses it listens to.
//
// Meters go by subscription: the blocks a client subscribed are written to it at its interval, by
// one timer for all clients of that interval, in one message each, straight from a buffer used
// again every tick; a client still holding unsent output misses the tick.
//
// Every client is outside input: a message over the size cap, malformed, or left unfinished past
// its deadline closes its connection; an unknown request or a value that does not fit its address
// gets an error reply.
// What waits to be sent to a client and how much it may subscribe are bounded; a client over a
// bound is closed, and nothing it did stays behind. The others are served throughout.
class EmulatorServer {
public:
    struct Limits {
        size_t maxQueuedBytes = 8u << 20;   // unsent output of one client
        size_t maxSubscriptions = 65536;    // listeners of one client
        size_t maxClients = 256;
        size_t maxMeterObjects = platform::kAudioServerMaxMeterObjects;  // meter subscriptions of one client
        platform::Duration meterLease = std::chrono::microseconds(platform::kAudioServerMeterLeaseMicroseconds);
        // From the read that began a message to its last byte: a message cut short closes its
        // connection then. A program writes a whole message at once, up to the size cap in
        // milliseconds over a local socket.
        platform::Duration unfinishedMessage = std::chrono::seconds(10);
    };

    // `hardware` is the AudioHardware the emulator is installed in (where its notices go).
    EmulatorServer(std::shared_ptr<Emulator> emulator, platform::AudioHardware& hardware, platform::RunLoop& loop,
                   Limits limits);
    EmulatorServer(std::shared_ptr<Emulator> emulator, platform::AudioHardware& hardware, platform::RunLoop& loop)
        : EmulatorServer(std::move(emulator), hardware, loop, Limits{}) {}
    ~EmulatorServer();
    EmulatorServer(const EmulatorServer&) = delete;
    EmulatorServer& operator=(const EmulatorServer&) = delete;

    // Listens at `path`: makes its folder private, refuses to start while another server holds
    // it, replaces a stale socket file. Call on the loop's thread.
    bool listen(const std::string& path, std::string* error);
    // Stops listening, closes every client and removes the socket file.
    void close();
    const std::string& path() const { return path_; }
    size_t clientCount() const { return clients_.size(); }
    // How many requests the clients sent so far, greetings included.
    uint64_t requestCount() const { return requests_; }

    // A command of zelmar-emulator: "status", "unplug UNIT", "plug UNIT", "offline UNIT on|off",
    // "range UNIT input|output CHANNEL trim|gain MIN MAX", "driver-dialog TEXT". Answers the status and the text to print: "nope" for words that are no
    // command, "!obj" for a unit that does not exist, "nop!" for what cannot be done now.
    platform::OSStatus control(const std::vector<std::string>& words, std::string& text);

private:
    struct Client;
    using Address = platform::AudioObjectPropertyAddress;

    void acceptPending();
    void onEvents(uint64_t clientID, unsigned events);
    void readFrom(Client& client);
    void handle(Client& client, platform::AudioServerMessage& request);
    // `newMeters`: the request made a meter subscription or changed one (not a renewal).
    platform::AudioServerMessage answer(Client& client, platform::AudioServerMessage& request, bool& newMeters);
    void send(Client& client, const platform::AudioServerMessage& message);
    void queue(Client& client, platform::Bytes bytes);
    platform::OSStatus subscribeMeters(Client& client, const platform::AudioServerMessage& request, uint32_t& tag,
                                       bool& isNew);
    void meterTick(uint32_t interval);
    // The client's meter blocks of that interval (0: all) in one message; `now` sends it after
    // what is queued, otherwise it goes only when nothing is waiting to be sent.
    void sendMeters(Client& client, uint32_t interval, bool queued);
    // One block into the meter message: during a tick, the block as this tick made it for the
    // first client that subscribed it; otherwise made now.
    OSStatus appendMeterBlock(const Emulator::BlockSource& source);
    void flush(Client& client);
    void drop(Client& client, const std::string& why);
    platform::OSStatus subscribe(Client& client, AudioObjectID object, const Address& address, uint32_t count);
    void unsubscribe(Client& client, AudioObjectID object, const Address& address, uint32_t count);
    void objectChanged(AudioObjectID object, const std::vector<Address>& addresses);
    void releaseObject(AudioObjectID object, size_t count);
    std::optional<uint32_t> unitNamed(const std::string& text, std::string& why);

    std::shared_ptr<Emulator> emulator_;
    platform::AudioHardware& hardware_;
    platform::RunLoop& loop_;
    Limits limits_;
    std::string path_;
    int listenFd_ = -1;
    int lockFd_ = -1;
    platform::FdWatcherHandle listenWatcher_;
    std::vector<AudioObjectID> systems_;  // the system devices of the scenario, in order
    uint64_t nextClientID_ = 1;
    uint64_t requests_ = 0;
    std::map<uint64_t, std::unique_ptr<Client>> clients_;
    // One listener per object that any client subscribed to; its notices fan out to the clients.
    struct ObjectListener {
        platform::AudioObjectPropertyListenerBlock block;
        size_t subscriptions = 0;
    };
    std::map<AudioObjectID, ObjectListener> objectListeners_;
    std::map<uint32_t, platform::TimerHandle> meterTimers_;  // by interval in microseconds
    platform::Bytes meterMessage_;                           // the meter message being written
    // The blocks of the tick running, each made once however many clients subscribed it: where
    // its bytes lie in tickBytes_. Both are used again, tick after tick.
    struct TickBlock {
        AudioObjectID object = 0;
        Address address{};
        OSStatus status = 0;
        size_t offset = 0;
        size_t size = 0;
    };
    std::vector<TickBlock> tickBlocks_;
    platform::Bytes tickBytes_;
    bool ticking_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zelmar::emulator
