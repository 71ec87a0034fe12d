#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace emulator {

using MessageWords = std::vector<uint32_t>;

// The unit's PSoC firmware as the host sees it through the message rings: it holds the unit's
// settings, applies each request and answers with notifications.
//
// A message is two header words followed by entries; the first byte of an entry is its command:
//   1: command, param 1, param 2, value                         (one word)
//   2: command, param 1, param 2, param 3, length, data...      (ceil((5 + length) / 4) words)
//   3: command, param 1, param 2, param 3 - read request        (one word, host to PSoC)
//   4: command, 0, 0, 0 - report every setting                  (one word, host to PSoC)
// A setting written with command 1 or 2 is echoed back as a notification; a read is answered
// with the stored value; command 4 is answered with every stored setting.
class PSoCPeer {
public:
    static constexpr size_t kMaxMessageWords = 30;

    // Applies one host message and answers the messages to send back (possibly none).
    std::vector<MessageWords> handleMessage(const MessageWords& message);
    // A setting that changed on the unit itself (a front-panel control): stores it and answers the
    // notification message.
    MessageWords changeSetting(uint8_t param1, uint8_t param2, uint8_t value);
    // Forgets every setting, as a restarted PSoC does.
    void reset() { settings_.clear(); }

    size_t handledMessages() const { return handled_; }
    std::vector<uint8_t> setting(uint8_t p1, uint8_t p2, uint8_t p3) const;

    // Encoding helpers, shared by the unit and its tests.
    static std::vector<uint32_t> entryWords(uint8_t command, uint8_t p1, uint8_t p2, uint8_t p3,
                                            const std::vector<uint8_t>& data);
    static uint32_t commandOneWord(uint8_t p1, uint8_t p2, uint8_t value);

private:
    static uint32_t key(uint8_t p1, uint8_t p2, uint8_t p3) { return (uint32_t{p1} << 16) | (uint32_t{p2} << 8) | p3; }
    std::vector<uint32_t> answerFor(uint32_t k) const;

    std::map<uint32_t, std::vector<uint8_t>> settings_;  // by param 1, 2, 3; command-1 settings have p3 = 0
    std::map<uint32_t, bool> isBlock_;
    size_t handled_ = 0;
};

}  // namespace emulator
