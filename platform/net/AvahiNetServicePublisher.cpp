/*
 * Runs the Avahi client library on the main run loop and registers services through it. Avahi
 * waits for descriptors and time through the watch and timeout functions. A service's publish goes
 * to Impl, which makes the client on demand, then registers the service at once or queues it until
 * clientCallback reports the daemon running. Registration adds an entry to the service's group and
 * commits it; the outcome arrives in groupCallback, which tells the delegate or retries under
 * another name. Services share ownership of Impl, so it outlives them.
 */
#include "platform/net/AvahiNetServicePublisher.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>
#include <sys/time.h>

#include <iostream>
#include <vector>

#include "platform/foundation/Diagnostics.h"
#include "platform/runloop/RunLoop.h"

// The poll interface Avahi's client library is driven by, on our run loop. The two structures
// are declared, not defined, by Avahi; their contents are ours.
struct AvahiWatch {
    int fd = -1;
    AvahiWatchEvent wanted{};
    AvahiWatchEvent last{};
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    platform::FdWatcherHandle handle;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    platform::TimerHandle timer;
};

namespace platform {

namespace {

unsigned toWatcherEvents(AvahiWatchEvent e) {
    unsigned out = 0;
    if (e & AVAHI_WATCH_IN) out |= FdWatcher::Readable;
    if (e & AVAHI_WATCH_OUT) out |= FdWatcher::Writable;
    return out;
}

// The events are given when a watcher is made, so a change means cancelling the old watcher and
// making another.
void armWatch(AvahiWatch* w) {
    if (w->handle) w->handle->cancel();
    w->handle.reset();
    const unsigned events = toWatcherEvents(w->wanted);
    if (events == 0) return;  // a hang-up would be reported even with no events asked for
    w->handle = RunLoop::main().watch(w->fd, events, [w](unsigned ready) {
        int e = 0;
        if (ready & FdWatcher::Readable) e |= AVAHI_WATCH_IN;
        if (ready & FdWatcher::Writable) e |= AVAHI_WATCH_OUT;
        if (ready & FdWatcher::Error) e |= AVAHI_WATCH_HUP;
        // Stored before the callback, which may ask for it through watchGetEvents.
        w->last = static_cast<AvahiWatchEvent>(e);
        w->callback(w, w->fd, w->last, w->userdata);  // may free w
    });
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void* userdata) {
    auto* w = new AvahiWatch;
    w->fd = fd;
    w->wanted = event;
    w->callback = callback;
    w->userdata = userdata;
    armWatch(w);
    return w;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent event) {
    w->wanted = event;
    armWatch(w);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w) { return w->last; }

// The watcher's closure holds the bare pointer, so it is cancelled before the memory goes.
void watchFree(AvahiWatch* w) {
    if (w->handle) w->handle->cancel();
    delete w;
}

void armTimeout(AvahiTimeout* t, const struct timeval* tv) {
    if (t->timer) t->timer->cancel();
    t->timer.reset();
    if (tv == nullptr) return;
    // Avahi gives an absolute time of day; the run loop wants a delay.
    timeval now{};
    gettimeofday(&now, nullptr);
    // Positive while the time lies ahead. A time already past becomes a zero delay: 2 ms late
    // gives -2000, which is raised to 0.
    const AvahiUsec usec = avahi_timeval_diff(tv, &now);
    const Duration delay = std::chrono::microseconds(usec > 0 ? usec : 0);
    t->timer = RunLoop::main().after(delay, [t] { t->callback(t, t->userdata); });
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata) {
    auto* t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    armTimeout(t, tv);
    return t;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) { armTimeout(t, tv); }

void timeoutFree(AvahiTimeout* t) {
    if (t->timer) t->timer->cancel();
    delete t;
}

// Drops one trailing dot: "_http._tcp." becomes "_http._tcp".
std::string serviceType(std::string type) {
    if (!type.empty() && type.back() == '.') type.pop_back();
    return type;
}

class AvahiService;

}  // namespace

class AvahiNetServicePublisher::Impl : public std::enable_shared_from_this<Impl> {
public:
    Impl() {
        poll_.userdata = this;
        poll_.watch_new = watchNew;
        poll_.watch_update = watchUpdate;
        poll_.watch_get_events = watchGetEvents;
        poll_.watch_free = watchFree;
        poll_.timeout_new = timeoutNew;
        poll_.timeout_update = timeoutUpdate;
        poll_.timeout_free = timeoutFree;
    }
    ~Impl() {
        if (client_ != nullptr) avahi_client_free(client_);
    }

    void publish(const std::shared_ptr<AvahiService>& service);
    // Sweeps out other dead entries as well. When a service's destructor calls this, its weak
    // pointers have already expired, so the first test is the one that matches.
    void forget(AvahiService* service) { std::erase_if(waiting_, [&](auto& w) { return w.expired() || w.lock().get() == service; }); }

private:
    static void clientCallback(AvahiClient* client, AvahiClientState state, void* userdata);

    // The client is given this table's address, so the table must stay in place as long as the
    // client lives.
    AvahiPoll poll_{};
    AvahiClient* client_ = nullptr;
    bool running_ = false;
    // Services published before the daemon was running. The pointers are weak, so waiting does not
    // keep a service alive.
    std::vector<std::weak_ptr<AvahiService>> waiting_;
};

namespace {

class AvahiService final : public NetService, public std::enable_shared_from_this<AvahiService> {
public:
    AvahiService(std::shared_ptr<AvahiNetServicePublisher::Impl> owner, std::string domain, std::string type,
                 std::string name, int port)
        : NetService(std::move(domain), std::move(type), std::move(name), port), owner_(std::move(owner)) {}

    ~AvahiService() override {
        owner_->forget(this);
        // The group's callback holds a bare pointer to this object, so the group must go first.
        if (group_ != nullptr) avahi_entry_group_free(group_);
    }

    // Refuses malformed data and keeps the old record. When the group already holds an entry, the
    // new record is sent to the daemon under the registered name; otherwise it is picked up by
    // addAndCommit.
    bool setTXTRecordData(const Bytes& data) override {
        if (!TXTRecordEntries(data)) return false;
        txt_ = data;
        if (group_ != nullptr && !avahi_entry_group_is_empty(group_)) {
            AvahiStringList* list = txtList();
            avahi_entry_group_update_service_txt_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                        static_cast<AvahiPublishFlags>(0), registeredName_.c_str(),
                                                        serviceType(type_).c_str(), domainOrNull(), list);
            avahi_string_list_free(list);
        }
        return true;
    }

    void publish() override { owner_->publish(shared_from_this()); }

    // Without a group there is nothing to withdraw and the delegate hears nothing. group_ is
    // cleared before didStop, so a delegate that publishes again gets a new group.
    void stop() override {
        if (group_ == nullptr) return;
        avahi_entry_group_free(group_);
        group_ = nullptr;
        platform::diagnostics() << "Bonjour Service shut down" << std::endl;
        if (delegate_.didStop) delegate_.didStop(*this);
    }

    // Called once the daemon answers.
    void registerWith(AvahiClient* client) {
        if (group_ == nullptr) {
            group_ = avahi_entry_group_new(client, groupCallback, this);
            if (group_ == nullptr) return fail(avahi_strerror(avahi_client_errno(client)));
        }
        // Chosen once: the given name, else the host name, else a fixed one. It is kept
        // afterwards, so a name changed by a collision is used again on the next publish.
        if (registeredName_.empty()) {
            const char* host = avahi_client_get_host_name(client);
            registeredName_ = !name_.empty() ? name_ : (host != nullptr ? host : "Zelmar");
        }
        addAndCommit();
    }

    void fail(const std::string& why) {
        if (group_ != nullptr) avahi_entry_group_free(group_);
        group_ = nullptr;
        if (delegate_.didNotPublish) delegate_.didNotPublish(*this, why);
    }

private:
    // Null lets Avahi use its default domain.
    const char* domainOrNull() const { return domain_.empty() ? nullptr : domain_.c_str(); }

    // The caller frees the list. An empty record gives null, which Avahi takes as an empty list.
    AvahiStringList* txtList() const {
        AvahiStringList* list = nullptr;
        if (!txt_.empty() && avahi_string_list_parse(txt_.data(), txt_.size(), &list) != 0) return nullptr;
        return list;
    }

    // A name already taken on this host is reported by the add itself, so it is changed and tried
    // again, for 16 attempts at most. The list is built and freed on each pass. A successful
    // commit just starts the registration; groupCallback gets the outcome.
    void addAndCommit() {
        for (int attempt = 0; attempt < 16; ++attempt) {
            AvahiStringList* list = txtList();
            const int rc = avahi_entry_group_add_service_strlst(
                group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0), registeredName_.c_str(),
                serviceType(type_).c_str(), domainOrNull(), nullptr, static_cast<uint16_t>(port_), list);
            avahi_string_list_free(list);
            if (rc == AVAHI_ERR_COLLISION) {
                rename();
                continue;
            }
            if (rc < 0) return fail(avahi_strerror(rc));
            const int committed = avahi_entry_group_commit(group_);
            if (committed < 0) return fail(avahi_strerror(committed));
            return;
        }
        fail("no free service name");
    }

    // For example, "Printer" becomes "Printer #2". Avahi allocated the returned string, so it goes
    // back through avahi_free.
    void rename() {
        char* alternative = avahi_alternative_service_name(registeredName_.c_str());
        registeredName_ = alternative;
        avahi_free(alternative);
    }

    static void groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
        auto* self = static_cast<AvahiService*>(userdata);
        switch (state) {
            case AVAHI_ENTRY_GROUP_ESTABLISHED:
                // The name may have changed on the way, so name_ is updated before the delegate
                // looks at it.
                self->name_ = self->registeredName_;
                platform::diagnostics() << "My name: " << self->name_ << " port: " << self->port_ << std::endl;
                if (self->delegate_.didPublish) self->delegate_.didPublish(*self);
                break;
            case AVAHI_ENTRY_GROUP_COLLISION:
                // Counts over the service's whole life: 16 clashes lead to a new name, the 17th
                // gives up.
                if (++self->collisions_ > 16) {
                    self->fail("no free service name");
                    break;
                }
                self->rename();
                // This clash was found on the network after the commit. The group is emptied
                // before the new name is added, or the old entry would remain in it.
                avahi_entry_group_reset(group);
                self->addAndCommit();
                break;
            case AVAHI_ENTRY_GROUP_FAILURE:
                self->fail(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
                break;
            default: break;
        }
    }

    std::shared_ptr<AvahiNetServicePublisher::Impl> owner_;
    AvahiEntryGroup* group_ = nullptr;
    std::string registeredName_;
    int collisions_ = 0;
};

}  // namespace

void AvahiNetServicePublisher::Impl::publish(const std::shared_ptr<AvahiService>& service) {
    if (client_ == nullptr) {
        int error = 0;
        // Cleared before the call, not after: avahi_client_new may run clientCallback before it
        // returns, and that may already set running_ to true.
        running_ = false;
        client_ = avahi_client_new(&poll_, static_cast<AvahiClientFlags>(0), clientCallback, this, &error);
        if (client_ == nullptr) {
            // The failure is posted so that the delegate hears of it after publish has returned.
            // client_ stays null, so the next publish tries again.
            std::weak_ptr<AvahiService> weak = service;
            const std::string why = avahi_strerror(error);
            RunLoop::main().post([weak, why] {
                if (auto s = weak.lock()) s->fail(why);
            });
            return;
        }
    }
    if (running_) service->registerWith(client_);
    else waiting_.push_back(service);
}

void AvahiNetServicePublisher::Impl::clientCallback(AvahiClient* client, AvahiClientState state, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (state == AVAHI_CLIENT_S_RUNNING) {
        self->running_ = true;
        // Taken out of the member first, since a delegate called from the loop may publish again
        // and add to waiting_ while the list is being walked.
        auto waiting = std::move(self->waiting_);
        self->waiting_.clear();
        for (auto& w : waiting)
            if (auto s = w.lock()) s->registerWith(client);
    } else if (state == AVAHI_CLIENT_FAILURE) {
        const std::string why = avahi_strerror(avahi_client_errno(client));
        self->running_ = false;
        auto waiting = std::move(self->waiting_);
        self->waiting_.clear();
        for (auto& w : waiting)
            if (auto s = w.lock()) s->fail(why);
        // The client is freed from the run loop, outside its own callback.
        if (self->client_ == client) {
            self->client_ = nullptr;
            RunLoop::main().post([client] { avahi_client_free(client); });
        }
    } else {
        // In the other states, such as the daemon still settling its host name, later publishes
        // wait for the next running state.
        self->running_ = false;
    }
}

AvahiNetServicePublisher::AvahiNetServicePublisher() : impl_(std::make_shared<Impl>()) {}
AvahiNetServicePublisher::~AvahiNetServicePublisher() = default;

std::shared_ptr<NetService> AvahiNetServicePublisher::makeService(const std::string& domain, const std::string& type,
                                                                  const std::string& name, int port) {
    // The service holds impl_ itself, so it can go on after the publisher is gone.
    return std::make_shared<AvahiService>(impl_, domain, type, name, port);
}

}  // namespace platform
