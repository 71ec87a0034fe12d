/*
 * Chooses the publisher in use, converts TXT records to and from their wire form, and provides a
 * publisher that records in memory instead of reaching the network. In that one, makeService
 * creates a Record shared by the publisher's state and the service. The service updates it when
 * published or stopped, and the publisher hands out copies.
 */
#include "platform/net/NetService.h"

#include "platform/net/AvahiNetServicePublisher.h"
#include "platform/runloop/RunLoop.h"

namespace platform {

namespace {
// Not owned: whoever installs a publisher must keep it alive until it is replaced.
NetServicePublisher* installed = nullptr;
}

// The Avahi publisher is made on the first call that finds nothing installed.
NetServicePublisher& NetServicePublisher::current() {
    if (installed != nullptr) return *installed;
    static AvahiNetServicePublisher avahi;
    return avahi;
}

// The returned pointer lets the caller put the former publisher back; passing null restores the
// default.
NetServicePublisher* NetServicePublisher::setCurrent(NetServicePublisher* publisher) {
    NetServicePublisher* previous = installed;
    installed = publisher;
    return previous;
}

// An entry is a length byte followed by key=value: key "a" with value "1" gives 03 61 3D 31. One
// bad entry rejects the whole record.
std::optional<Bytes> dataFromTXTRecordDictionary(const PlistDictionary& record) {
    Bytes out;
    for (const auto& [key, value] : record) {
        // A '=' in the key would move the split when the record is read back.
        if (key.empty() || key.find('=') != std::string::npos) return std::nullopt;
        Bytes entry(key.begin(), key.end());
        entry.push_back('=');
        if (const std::string* s = value.string()) entry.insert(entry.end(), s->begin(), s->end());
        else if (const Bytes* d = value.data()) entry.insert(entry.end(), d->begin(), d->end());
        else return std::nullopt;
        // The length has to fit in one byte, and it covers the key and the '=' too.
        if (entry.size() > 255) return std::nullopt;
        out.push_back(static_cast<uint8_t>(entry.size()));
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> TXTRecordEntries(const Bytes& data) {
    std::vector<std::pair<std::string, std::string>> entries;
    size_t pos = 0;
    while (pos < data.size()) {
        const size_t len = data[pos++];
        // pos is at most the size here, so the subtraction cannot wrap. A length of 5 with 3 bytes
        // left is refused.
        if (len > data.size() - pos) return std::nullopt;
        std::string entry(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + len));
        pos += len;
        if (entry.empty()) continue;
        // Split at the first '=', so "a=b=c" gives "a" and "b=c", while "a" and "a=" both give an
        // empty value.
        const size_t eq = entry.find('=');
        if (eq == 0) return std::nullopt;
        if (eq == std::string::npos) entries.emplace_back(entry, "");
        else entries.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return entries;
}

namespace {

class RecordingService final : public NetService, public std::enable_shared_from_this<RecordingService> {
public:
    // The base class can still read record, because bases are initialised before the members that
    // move it.
    RecordingService(std::shared_ptr<RecordingNetServicePublisher::State> state,
                     std::shared_ptr<RecordingNetServicePublisher::Record> record, std::string defaultName)
        : NetService(record->domain, record->type, record->name, record->port),
          state_(std::move(state)),
          record_(std::move(record)),
          defaultName_(std::move(defaultName)) {}

    ~RecordingService() override {
        // Dropping a published service marks it stopped, without a didStop call.
        if (record_->published) record_->stopped = true;
    }

    bool setTXTRecordData(const Bytes& data) override {
        if (!TXTRecordEntries(data)) return false;
        txt_ = data;
        record_->txt = data;
        return true;
    }

    void publish() override {
        std::weak_ptr<RecordingService> weak = shared_from_this();
        // Taken now, not when the answer runs, so one failNext hits one publish. A moved-from
        // optional still holds a value, hence the reset.
        std::optional<std::string> failure = std::move(state_->failNext);
        state_->failNext.reset();
        // Registration answers come later, from the run loop, as the daemon's do.
        RunLoop::main().post([weak, failure] {
            auto self = weak.lock();
            if (!self) return;
            if (failure) {
                if (self->delegate_.didNotPublish) self->delegate_.didNotPublish(*self, *failure);
                return;
            }
            if (self->name_.empty()) self->name_ = self->defaultName_;
            self->record_->name = self->name_;
            self->record_->published = true;
            self->record_->stopped = false;
            if (self->delegate_.didPublish) self->delegate_.didPublish(*self);
        });
    }

    void stop() override {
        if (!record_->published || record_->stopped) return;
        record_->stopped = true;
        if (delegate_.didStop) delegate_.didStop(*this);
    }

private:
    std::shared_ptr<RecordingNetServicePublisher::State> state_;
    std::shared_ptr<RecordingNetServicePublisher::Record> record_;
    std::string defaultName_;
};

}  // namespace

std::shared_ptr<NetService> RecordingNetServicePublisher::makeService(const std::string& domain,
                                                                      const std::string& type,
                                                                      const std::string& name, int port) {
    auto record = std::make_shared<Record>();
    record->domain = domain;
    record->type = type;
    record->name = name;
    record->port = port;
    // Recorded when made, so records also lists services that were never published.
    state_->records.push_back(record);
    return std::make_shared<RecordingService>(state_, record, defaultName_);
}

std::vector<RecordingNetServicePublisher::Record> RecordingNetServicePublisher::records() const {
    std::vector<Record> out;
    for (const auto& r : state_->records) out.push_back(*r);
    return out;
}

std::vector<RecordingNetServicePublisher::Record> RecordingNetServicePublisher::published() const {
    std::vector<Record> out;
    for (const auto& r : state_->records)
        if (r->published && !r->stopped) out.push_back(*r);
    return out;
}

}  // namespace platform
