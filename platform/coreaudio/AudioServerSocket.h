#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Where the shared emulated audio server listens: $ZELMAR_EMULATOR_SOCKET, else emulator.sock in
// the user's runtime folder (userRuntimeFolder: $XDG_RUNTIME_DIR/zelmar, else /tmp/zelmar-<uid>
// unless another user holds that).
std::string audioServerSocketPath();

// The server's side of the folder that holds the socket: made 0700 when missing; an existing one
// must be a real folder (no symbolic link) of this user that no other user may write to, and is
// left as it is. Answers false with the reason otherwise.
bool prepareAudioServerFolder(const std::string& socketPath, std::string* error);
// The client's side: the folder must be a real folder of this user that nobody else may write to.
bool audioServerFolderIsSafe(const std::string& socketPath, std::string* error);

// Whether a peer may talk to the other end: only this user's processes.
bool audioServerPeerAllowed(const ucred& peer);
// Reads the peer's credentials of a connected Unix socket and checks them.
bool audioServerPeerAllowed(int fd);

// Connects to the server at `path` (folder and the server's user checked); the descriptor, or -1
// with the reason.
int connectToAudioServer(const std::string& path, std::string* error);

// Writes all of the bytes (no SIGPIPE); false when the connection broke.
bool sendAllToSocket(int fd, const uint8_t* bytes, size_t size);
// Reads exactly `size` bytes; false at the end of the stream or on an error.
bool receiveAllFromSocket(int fd, uint8_t* bytes, size_t size);

}  // namespace platform
