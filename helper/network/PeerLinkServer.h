#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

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
};

}  // namespace zelmar::network
