#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace platform {

// One running copy of a program per user. The first copy listens on a Unix socket in the user's
// runtime folder, named after the bundle identifier; a later copy hands its request to it (open
// these files, or reopen: show yourself) and ends. Only a peer of the same user is heard (its
// credentials are checked), each message is bounded, and a path travels as data, never as a
// command.
class SingleInstance {
public:
    struct Request {
        bool reopen = false;            // "show yourself"
        std::vector<std::string> files; // files to open
    };
    using Handler = std::function<void(const Request&)>;

    // The largest message: a path of up to 4096 bytes and its header.
    static constexpr size_t kMaxMessage = 4096 + 16;
    // Files handed over at once, and connections served at once.
    static constexpr size_t kMaxFiles = 64;
    static constexpr size_t kMaxConnections = 8;

    enum class Outcome { First, HandedOver, Failed };

    // Becomes the listening copy, or hands `request` over to the running one. `folder` is the
    // private runtime folder; `owner` the user whose peers are heard (the caller's own).
    static Outcome claim(const std::string& bundleIdentifier, const Request& request, RunLoop& loop, Handler handler,
                         std::unique_ptr<SingleInstance>* listener, std::string* why = nullptr,
                         std::filesystem::path folder = {}, uid_t owner = getuid());

    ~SingleInstance();
    const std::filesystem::path& socketPath() const { return path_; }

private:
    struct Connection;
    SingleInstance(RunLoop& loop, Handler handler, std::filesystem::path path, int fd, uid_t owner);
    void accept();
    void read(int fd);
    void drop(int fd);

    RunLoop& loop_;
    Handler handler_;
    std::filesystem::path path_;
    int fd_;
    uid_t owner_;
    FdWatcherHandle watcher_;
    std::map<int, std::unique_ptr<Connection>> connections_;
};

}  // namespace platform
