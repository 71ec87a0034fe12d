#include "platform/foundation/FileUtilities.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace platform {

namespace fs = std::filesystem;

bool writeFileAtomically(const fs::path& path, const Bytes& bytes, std::string* error,
                         const std::function<void()>& beforeRename) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why + ": " + path.string();
        return false;
    };
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    fs::path temp = path;
    temp += ".tmp-" + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(std::string("cannot create file (") + std::strerror(errno) + ")");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            const std::string why = std::strerror(errno);
            close(fd);
            unlink(temp.c_str());
            return fail("cannot write file (" + why + ")");
        }
        done += static_cast<size_t>(w);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        unlink(temp.c_str());
        return fail("cannot flush file");
    }
    if (beforeRename) beforeRename();
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        unlink(temp.c_str());
        return fail("cannot replace file (" + why + ")");
    }
    return true;
}

std::optional<Bytes> readFile(const fs::path& path, std::string* error, size_t maxSize) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path.string();
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0 || static_cast<size_t>(size) > maxSize) {
        if (error) *error = "file too large or unreadable: " + path.string();
        return std::nullopt;
    }
    in.seekg(0);
    Bytes bytes(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        if (error) *error = "cannot read " + path.string();
        return std::nullopt;
    }
    return bytes;
}

}  // namespace platform
