#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/PlistValue.h"
#include "platform/net/ListeningSocket.h"
#include "platform/net/NetService.h"
#include "helper/network/PeerLinkDataConnection.h"

namespace zelmar::network {

class PeerLinkServer;

// What a server tells its delegate. Every operation is optional.
class PeerLinkServerDelegate {
public:
    virtual ~PeerLinkServerDelegate() = default;
    virtual void bonjourServerDidAcceptConnection(PeerLinkServer&, const std::shared_ptr<PeerLinkDataConnection>&) {}
    virtual void bonjourServerDidCloseConnection(PeerLinkServer&, const std::shared_ptr<PeerLinkDataConnection>&) {}
    virtual void bonjourServerDidReceiveObject(PeerLinkServer&, const platform::PlistValue&,
                                               const std::shared_ptr<PeerLinkDataConnection>&) {}
};

// Listens on a TCP port the system chooses, publishes it as a Bonjour service of its type with
// an optional TXT record, accepts peer connections and keeps the open ones. Everything runs on
// the main run loop. Made with create() or by a subclass; always held by a shared pointer.
//
// The server holds at most maximumConnections() connections: at the cap it stops accepting
// (further clients wait in the backlog) until one closes. Its connections close when idle for
// idleTimeout() seconds, five keepalive periods by default.
//
// With admission limits, a server whose delegate admits connections keeps strangers apart from
// the peers it admitted: a connection not admitted yet must ask within a deadline, may send only
// small messages and a small budget of bytes, and counts against a cap of its own with at most a
// few per peer address. A newcomer beyond a cap takes the place of the oldest such connection
// (of that address, else one that has not asked yet, else the oldest), which is closed at once:
// nobody waits unanswered in the backlog, and a client the user admitted before is never kept
// out by strangers holding the slots. maximumConnections() then counts admitted connections.
// A connection is judged on what it sent: what has arrived from it is read before it is closed to
// make room. Connections that have not had a turn of the loop to be read are not closed for
// newcomers of the same turn: when they fill the waiting places, accepting waits for the next turn.
class PeerLinkServer : public PeerLinkDataConnectionDelegate, public std::enable_shared_from_this<PeerLinkServer> {
public:
    // None for an empty type.
    static std::shared_ptr<PeerLinkServer> create(const std::string& bonjourType);
    ~PeerLinkServer() override;
    PeerLinkServer(const PeerLinkServer&) = delete;
    PeerLinkServer& operator=(const PeerLinkServer&) = delete;

    // Listens and publishes; false (after stop) when a listening socket cannot be made or bound.
    bool start();
    // Withdraws the service, closes every connection and the listening sockets.
    void stop();
    bool isStarted() const { return _service != nullptr; }

    void broadcastObject(const platform::PlistValue& object);

    const std::optional<platform::PlistDictionary>& TXTRecord() const { return _TXTRecord; }
    // Also applies at once to the published service.
    void setTXTRecord(std::optional<platform::PlistDictionary> record);

    uint16_t port() const { return _port; }
    std::set<std::shared_ptr<PeerLinkDataConnection>> connections() const { return _connections; }
    const std::string& bonjourType() const { return _bonjourType; }
    void setDelegate(std::weak_ptr<PeerLinkServerDelegate> delegate) { _delegate = std::move(delegate); }
    // The published service, while there is one (its name is known once it has published).
    const std::shared_ptr<platform::NetService>& service() const { return _service; }

    // Listen on 127.0.0.1 only instead of every interface: for tests and local demonstrations.
    void setLoopbackOnly(bool on) { _loopbackOnly = on; }

    static constexpr size_t kDefaultMaximumConnections = 32;
    static constexpr double kKeepaliveInterval = 2.0;
    static constexpr double kDefaultIdleTimeout = 5 * kKeepaliveInterval;
    size_t maximumConnections() const { return _maximumConnections; }
    // At least 1. Connections already open stay; accepting pauses until they number fewer.
    void setMaximumConnections(size_t count);
    double idleTimeout() const { return _idleTimeout; }
    // For connections accepted from now on; 0 keeps idle connections.
    void setIdleTimeout(double seconds) { _idleTimeout = seconds; }
    bool isAcceptingPaused() const { return _ipv4socket && _ipv4socket->isAcceptingPaused(); }

    struct AdmissionLimits {
        size_t maximumWaiting = 8;          // connections not admitted, together
        size_t maximumWaitingPerHost = 1;   // of them, from one peer address
        double askDeadline = 5.0;           // seconds from accepting to asking (noteAsked)
        uint64_t maximumMessageBytes = 8 * 1024;
        uint64_t byteBudget = 32 * 1024;
    };
    // For connections accepted from now on; none (the default) treats every connection alike.
    void setAdmissionLimits(std::optional<AdmissionLimits> limits);
    const std::optional<AdmissionLimits>& admissionLimits() const { return _admissionLimits; }
    // The connection asked to be admitted in time: its deadline goes, its other limits stay.
    void noteAsked(const std::shared_ptr<PeerLinkDataConnection>& connection);
    // Lifts the connection's limits; false (nothing changed) when maximumConnections() are
    // admitted already.
    bool admit(const std::shared_ptr<PeerLinkDataConnection>& connection);
    // Puts an admitted connection back under the limits (no new deadline).
    void withdrawAdmission(const std::shared_ptr<PeerLinkDataConnection>& connection);
    bool isAdmitted(const std::shared_ptr<PeerLinkDataConnection>& connection) const {
        return _admitted.count(connection) > 0;
    }
    // The open connections not admitted, oldest first.
    const std::vector<std::shared_ptr<PeerLinkDataConnection>>& waitingConnections() const { return _waiting; }

    // Makes, opens and keeps a connection for an accepted socket.
    void _acceptConnection(int fd, const std::string& host, unsigned port);

    // PeerLinkDataConnectionDelegate
    void connectionDidReceiveObject(PeerLinkDataConnection& connection, const platform::PlistValue& object) override;
    void connectionDidClose(PeerLinkDataConnection& connection) override;

protected:
    explicit PeerLinkServer(std::string bonjourType);
    std::shared_ptr<PeerLinkServerDelegate> delegate() const { return _delegate.lock(); }
    std::shared_ptr<PeerLinkDataConnection> connectionFor(PeerLinkDataConnection& connection) const;

private:
    void publish();
    void updateAccepting();
    // Accepting waits for the next turn of the loop when every waiting place holds a connection
    // that has not been open for a turn yet.
    void holdAcceptingIfWaitingUnheard();
    // Closes waiting connections until `connection` (not yet among them) fits.
    void makeRoomFor(const PeerLinkDataConnection& connection);
    void forget(const std::shared_ptr<PeerLinkDataConnection>& connection);

    std::shared_ptr<platform::NetService> _service;
    std::optional<platform::PlistDictionary> _TXTRecord;
    std::unique_ptr<platform::ListeningSocket> _ipv4socket;
    std::unique_ptr<platform::ListeningSocket> _ipv6socket;
    uint16_t _port = 0;
    std::set<std::shared_ptr<PeerLinkDataConnection>> _connections;
    std::string _bonjourType;
    std::weak_ptr<PeerLinkServerDelegate> _delegate;
    bool _loopbackOnly = false;
    size_t _maximumConnections = kDefaultMaximumConnections;
    double _idleTimeout = kDefaultIdleTimeout;
    std::optional<AdmissionLimits> _admissionLimits;
    std::vector<std::shared_ptr<PeerLinkDataConnection>> _waiting;
    std::set<std::shared_ptr<PeerLinkDataConnection>> _asked;
    std::set<std::shared_ptr<PeerLinkDataConnection>> _admitted;
    bool _acceptingHeldThisTurn = false;
};

}  // namespace zelmar::network
