/*
 * Saves, reads and renames whole files through POSIX calls. A save fills a temporary file in the
 * target's own folder, so the final rename stays within one directory, and flushes it before that
 * rename. The temporary name carries the writer's pid and a process-wide counter; the clean-up
 * pass parses the same name back to learn whether its writer still runs, so the format built when
 * saving and the one read in temporaryOwner must change together. Reading checks and reads through
 * one descriptor, so the type, the size and the bytes belong to the same file.
 */
#include "platform/foundation/FileUtilities.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/foundation/QuitOnSignal.h"

namespace platform {

namespace fs = std::filesystem;

namespace {
// Shared by all threads: each attempt draws its own number, so two saves of the same path at once
// get different temporary names.
std::atomic<unsigned> temporaryCounter{0};

// "<anything><extension>.tmp-<pid>-<n>": the pid, when `name` is such a temporary name.
std::optional<long> temporaryOwner(const std::string& name, const std::string& extension) {
    const std::string marker = extension + ".tmp-";
    // The last marker counts, so a name that holds the marker twice is judged by its tail. With
    // ".plist", "settings.plist.tmp-412-7" leaves "412-7", whose dash is at 3, and the owner is
    // 412.
    const size_t at = name.rfind(marker);
    if (at == std::string::npos || at == 0) return std::nullopt;
    const std::string rest = name.substr(at + marker.size());
    const size_t dash = rest.find('-');
    // Both numbers must be present. At most ten digits are taken for the pid, which a 64-bit long
    // holds, so the conversion below does not overflow.
    if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size() || dash > 10) return std::nullopt;
    auto digits = [](const std::string& s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
    if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return std::nullopt;
    return std::stol(rest.substr(0, dash));
}
}  // namespace

bool createPrivateDirectories(const fs::path& folder, std::string* error) {
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) return true;
    // Each missing folder on the way is made 0700; folders that are there stay as they are.
    fs::path built;
    // For "/a/b" the path grows as "/", "/a", "/a/b", so a parent exists before its child is made.
    for (const auto& piece : folder) {
        built /= piece;
        if (fs::is_directory(built, ec)) continue;
        // EEXIST is no failure: another process may have made the folder between the check and
        // this call.
        if (mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = std::string("cannot make the folder (") + std::strerror(errno) + "): " + built.string();
            return false;
        }
    }
    return true;
}

size_t removeStaleTemporaryFiles(const fs::path& folder, const std::string& extension) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    size_t removed = 0;
    for (const auto& entry : it) {
        const auto owner = temporaryOwner(entry.path().filename().string(), extension);
        // Zero must be dropped before the kill below, where it would mean the caller's whole
        // process group. Our own pid is skipped because another thread may be saving. Signal 0
        // sends nothing and only asks whether the process exists; a refusal for lack of permission
        // also means that it does.
        if (!owner || *owner <= 0 || *owner == getpid()) continue;
        // Only a writer that is gone leaves its file behind; a live one is still saving.
        if (kill(static_cast<pid_t>(*owner), 0) == 0 || errno != ESRCH) continue;
        struct stat st{};
        // lstat looks at the entry itself, so a link is seen as a link and stays.
        if (lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        if (unlink(entry.path().c_str()) == 0) ++removed;
    }
    return removed;
}

bool writeFileAtomically(const fs::path& path, const Bytes& bytes, std::string* error,
                         const std::function<void()>& beforeRename) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why + ": " + path.string();
        return false;
    };
    std::string folderError;
    // A bare file name has no parent and goes to the current folder. The folder error already
    // names its path, so it is passed on without the suffix that fail adds.
    if (path.has_parent_path() && !createPrivateDirectories(path.parent_path(), &folderError)) {
        if (error) *error = folderError;
        return false;
    }
    // A fresh name each time, created exclusively: a file or link someone placed under the name
    // is never written through.
    fs::path temp;
    int fd = -1;
    // A signal that ends the program while the file is written takes the temporary file with it.
    std::unique_ptr<RemovedOnSignalEnd> removal;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = path;
        temp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(temporaryCounter.fetch_add(1));
        // The old guard goes before the next is built; plain assignment would build the new one
        // first and have both alive for a moment. The guard is set up before open, so the file
        // never exists without one.
        removal.reset();
        removal = std::make_unique<RemovedOnSignalEnd>(temp);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a taken name is worth another number; any other error would come back on each
        // attempt.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(std::string("cannot create file (") + std::strerror(errno) + ")");
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered, so the loop goes on from what was accepted.
        const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            // The reason is fetched first, since close and unlink may overwrite errno.
            const std::string why = std::strerror(errno);
            close(fd);
            unlink(temp.c_str());
            return fail("cannot write file (" + why + ")");
        }
        done += static_cast<size_t>(w);
    }
    // The flush has to come before the rename, or a power cut could leave the target's name on
    // incomplete content. close can still report a write error, so its result counts too.
    if (fsync(fd) != 0 || close(fd) != 0) {
        unlink(temp.c_str());
        return fail("cannot flush file");
    }
    // The target is untouched at this point. An exception from the callback removes the temporary
    // file and then goes on to the caller.
    try {
        if (beforeRename) beforeRename();
    } catch (...) {
        unlink(temp.c_str());
        throw;
    }
    // A link at the target's name is itself replaced; the file it points to keeps its content.
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        unlink(temp.c_str());
        return fail("cannot replace file (" + why + ")");
    }
    return true;
}

std::optional<Bytes> readFile(const fs::path& path, std::string* error, size_t maxSize) {
    auto fail = [&](const std::string& why) -> std::optional<Bytes> {
        if (error) *error = why + ": " + path.string();
        return std::nullopt;
    };
    // Opened without blocking, so that a pipe with no writer does not hold the program.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot open (") + std::strerror(errno) + ")");
    // Closes the descriptor on each way out below, an exception from the buffer's allocation
    // included.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st{};
    if (fstat(fd, &st) != 0) return fail(std::string("cannot read (") + std::strerror(errno) + ")");
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    if (static_cast<uint64_t>(st.st_size) > maxSize)
        return fail("file too large (" + std::to_string(st.st_size) + " bytes; at most " + std::to_string(maxSize) + ")");
    // One byte beyond the size: a file that grew since is read on, but never past the cap.
    Bytes bytes(std::min(static_cast<size_t>(st.st_size), maxSize) + 1);
    size_t done = 0;
    for (;;) {
        // A full buffer does not yet mean the end of the file. With a cap of 100, a 100-byte file
        // gets 101 bytes of room: the spare byte lets the next read return 0 and end the loop,
        // while a file that grew fills it and is refused.
        if (done == bytes.size()) {
            if (bytes.size() > maxSize) return fail("file too large (more than " + std::to_string(maxSize) + " bytes)");
            bytes.resize(std::min(bytes.size() * 2, maxSize + 1));
        }
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("cannot read (") + std::strerror(errno) + ")");
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

std::optional<fs::path> moveAside(const fs::path& path, const std::string& suffix) {
    for (int n = 1; n <= 1000; ++n) {
        fs::path target = path;
        target += suffix;
        if (n > 1) target += "-" + std::to_string(n);
        // The check for a taken name and the rename are one step in the kernel, so a file that
        // appears in between is not overwritten. With suffix ".bad" the names tried are ".bad",
        // ".bad-2", up to ".bad-1000".
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

}  // namespace platform
