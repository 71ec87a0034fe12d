#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlistValue.h"

namespace platform {

// One DNS service discovery registration (type, name, port, TXT record), as the system's
// Bonjour services are. Results come back through the delegate on the main run loop.
class NetService {
public:
    struct Delegate {
        std::function<void(NetService&)> didPublish;
        std::function<void(NetService&, const std::string& error)> didNotPublish;
        std::function<void(NetService&)> didStop;
    };

    NetService(std::string domain, std::string type, std::string name, int port)
        : domain_(std::move(domain)), type_(std::move(type)), name_(std::move(name)), port_(port) {}
    virtual ~NetService() = default;
    NetService(const NetService&) = delete;
    NetService& operator=(const NetService&) = delete;

    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }
    // The TXT record in its wire form (see dataFromTXTRecordDictionary); applies at once to a
    // published service. Answers false for malformed data.
    virtual bool setTXTRecordData(const Bytes& data) = 0;
    virtual void publish() = 0;
    virtual void stop() = 0;

    const std::string& domain() const { return domain_; }
    const std::string& type() const { return type_; }
    // Empty until published under the default name; then the name actually registered.
    const std::string& name() const { return name_; }
    int port() const { return port_; }
    const Bytes& TXTRecordData() const { return txt_; }

protected:
    std::string domain_, type_, name_;
    int port_;
    Bytes txt_;
    Delegate delegate_;
};

// Makes services on one backend: the Avahi daemon in programs, a recorder in tests.
class NetServicePublisher {
public:
    virtual ~NetServicePublisher() = default;
    virtual std::shared_ptr<NetService> makeService(const std::string& domain, const std::string& type,
                                                    const std::string& name, int port) = 0;

    // The backend services are made on: the Avahi one unless another was installed.
    static NetServicePublisher& current();
    // Installs a backend (nullptr: back to Avahi); answers the previous one.
    static NetServicePublisher* setCurrent(NetServicePublisher* publisher);
};

// The TXT record wire form of a dictionary whose values are strings or data: one length byte
// then "key=value" per entry, in dictionary order. None when an entry is longer than 255 bytes,
// a key is empty or holds "=", or a value is neither string nor data.
std::optional<Bytes> dataFromTXTRecordDictionary(const PlistDictionary& record);
// The entries of a TXT record, values as strings; none when the data is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> TXTRecordEntries(const Bytes& data);

// A backend that publishes nothing on any network and records what was asked of it.
class RecordingNetServicePublisher final : public NetServicePublisher {
public:
    struct Record {
        std::string domain, type, name;
        int port = 0;
        Bytes txt;
        bool published = false;
        bool stopped = false;
    };

    explicit RecordingNetServicePublisher(std::string defaultName = "Zelmar Test Host")
        : defaultName_(std::move(defaultName)) {}

    std::shared_ptr<NetService> makeService(const std::string& domain, const std::string& type,
                                            const std::string& name, int port) override;

    // Every service made, in order, as it stands now.
    std::vector<Record> records() const;
    // The services now published (made, published and not stopped).
    std::vector<Record> published() const;
    // The next publish fails with this error text (once).
    void failNextPublish(std::string error) { state_->failNext = std::move(error); }

    struct State {
        std::vector<std::shared_ptr<Record>> records;
        std::optional<std::string> failNext;
    };

private:
    std::string defaultName_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform
