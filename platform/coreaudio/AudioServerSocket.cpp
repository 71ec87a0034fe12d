/*
 * Works out where the Unix socket of the shared audio server lies, checks its folder and connects
 * to it. prepareAudioServerFolder makes the folder if need be, while connectToAudioServer only
 * examines it, then confirms that the other end runs as the same user. The connected descriptor
 * can then carry whole buffers through the send and receive loops. Failures come back as false or
 * -1, and a function that takes an error string puts the reason there.
 */
#include "platform/coreaudio/AudioServerSocket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/foundation/ProgramStart.h"

namespace platform {

namespace {

// A bare name such as emulator.sock has an empty parent, which no system call would accept as a
// folder, so it becomes the current one.
std::string folderOf(const std::string& socketPath) {
    auto parent = std::filesystem::path(socketPath).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Answers false so that a caller can report and return in one statement; error may be null.
bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

}  // namespace

std::string audioServerSocketPath() {
    // An empty variable counts as unset, here and below.
    if (const char* explicitPath = std::getenv("ZELMAR_EMULATOR_SOCKET"); explicitPath && *explicitPath)
        return explicitPath;
    // The user's runtime folder, as every program finds it (one another user holds is passed by).
    if (auto folder = userRuntimeFolder()) return (*folder / "emulator.sock").string();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/zelmar/emulator.sock";
    // The effective user ID in the name keeps users apart: 1000 and 1001 get different folders.
    return "/tmp/zelmar-" + std::to_string(geteuid()) + "/emulator.sock";
}

bool prepareAudioServerFolder(const std::string& socketPath, std::string* error) {
    const std::string folder = folderOf(socketPath);
    // Only a folder made here is set private: the mode of a folder someone else made (a shared
    // /tmp, a folder the user keeps open on purpose) is never changed.
    const bool made = mkdir(folder.c_str(), 0700) == 0;
    // An existing name is no failure yet; what holds it is examined below. mkdir makes one level,
    // so a missing parent ends here.
    if (!made && errno != EEXIST) return fail(error, "cannot make the folder " + folder + ": " + std::strerror(errno));
    // Opened without following a link, then checked (and, when made here, set) through the
    // descriptor, so that nothing can be swapped in between.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(error, "the folder " + folder + " is no folder of its own (or a symbolic link)");
    struct stat st{};
    // The checks fill this instead of returning, so one close serves them all, and strerror reads
    // errno before close can change it.
    std::string why;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "the folder " + folder + " cannot be examined";
    } else if (st.st_uid != geteuid()) {
        why = "the socket folder " + folder + " belongs to another user; choose a folder of your own "
              "(ZELMAR_EMULATOR_SOCKET)";
    } else if (made && (st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
        // The umask, or a set-group-ID bit passed down by the parent, can leave a new folder with
        // a mode other than 0700.
        why = "the folder " + folder + " cannot be made private: " + std::strerror(errno);
    } else if (!made && (st.st_mode & 022) != 0) {
        // 022 covers the write bits of group and others: 0755 & 022 is 0 and passes, 0775 & 022 is
        // 020 and is refused.
        why = "the socket folder " + folder + " may be written by other users; choose a folder only you may write "
              "(ZELMAR_EMULATOR_SOCKET)";
    }
    close(fd);
    if (!why.empty()) return fail(error, why);
    return true;
}

bool audioServerFolderIsSafe(const std::string& socketPath, std::string* error) {
    const std::string folder = folderOf(socketPath);
    struct stat st{};
    // lstat examines a link itself, so a symbolic link fails the directory test below even when it
    // leads to a folder.
    if (lstat(folder.c_str(), &st) != 0) return fail(error, "no folder " + folder);
    if (!S_ISDIR(st.st_mode)) return fail(error, "the folder " + folder + " is no folder (or a symbolic link)");
    if (st.st_uid != geteuid() || (st.st_mode & 022) != 0)
        return fail(error, "the folder " + folder + " belongs to another user or others may write to it");
    return true;
}

// The match is exact: root is refused too, unless this process runs as root.
bool audioServerPeerAllowed(const ucred& peer) { return peer.uid == geteuid(); }

bool audioServerPeerAllowed(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // The kernel supplies these credentials, so they do not depend on anything the peer sends.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
    return audioServerPeerAllowed(peer);
}

int connectToAudioServer(const std::string& path, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Room is needed for the terminating null: with the 108 bytes of Linux, the longest path has
    // 107 characters.
    if (path.size() >= sizeof address.sun_path) {
        fail(error, "the socket path is too long: " + path);
        return -1;
    }
    // A missing folder is reported as an absent server rather than as a fault of the folder.
    if (struct stat st{}; lstat(folderOf(path).c_str(), &st) != 0) {
        fail(error, "no shared audio server answers at " + path);
        return -1;
    }
    if (!audioServerFolderIsSafe(path, error)) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail(error, std::string("cannot make a socket: ") + std::strerror(errno));
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail(error, "no shared audio server answers at " + path + " (" + std::strerror(errno) + ")");
        close(fd);
        return -1;
    }
    // The peer can be identified only once connected. On success the caller owns the descriptor
    // and must close it.
    if (!audioServerPeerAllowed(fd)) {
        fail(error, "the server at " + path + " runs as another user");
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAllToSocket(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which ends the
        // process by default. A send may be partial: if 4 of 10 bytes are taken, the next round
        // offers the other 6.
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAllFromSocket(int fd, uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = recv(fd, bytes, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // 0 means the peer closed the stream, so a buffer filled only in part counts as failure.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace platform
