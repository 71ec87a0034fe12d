/*
 * Answers host messages from a map of settings. handleMessage decodes the one entry after the two
 * header words, stores or looks up a setting, and builds its reply through answerFor, which picks
 * the one-word or the block form by the isBlock_ flag. Both maps share the key p1, p2, p3 packed
 * into 24 bits. There is no locking here, so the caller must serialise calls.
 */
#include "emulator/pcie/PSoCPeer.h"

namespace emulator {

// Packs the bytes lowest first, with command 1 in the low byte: p1 = 2, p2 = 3, value = 4 gives
// 0x04030201.
uint32_t PSoCPeer::commandOneWord(uint8_t p1, uint8_t p2, uint8_t value) {
    return 1u | (uint32_t{p1} << 8) | (uint32_t{p2} << 16) | (uint32_t{value} << 24);
}

std::vector<uint32_t> PSoCPeer::entryWords(uint8_t command, uint8_t p1, uint8_t p2, uint8_t p3,
                                           const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes{command, p1, p2, p3};
    if (command == 2) {
        bytes.push_back(static_cast<uint8_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
    return words;
}

std::vector<uint8_t> PSoCPeer::setting(uint8_t p1, uint8_t p2, uint8_t p3) const {
    auto it = settings_.find(key(p1, p2, p3));
    return it == settings_.end() ? std::vector<uint8_t>{} : it->second;
}

std::vector<uint32_t> PSoCPeer::answerFor(uint32_t k) const {
    const uint8_t p1 = static_cast<uint8_t>(k >> 16), p2 = static_cast<uint8_t>(k >> 8), p3 = static_cast<uint8_t>(k);
    auto it = settings_.find(k);
    const bool block = isBlock_.count(k) && isBlock_.at(k);
    if (block) return entryWords(2, p1, p2, p3, it->second);
    const uint8_t value = (it != settings_.end() && !it->second.empty()) ? it->second[0] : 0;
    return {commandOneWord(p1, p2, value)};
}

std::vector<MessageWords> PSoCPeer::handleMessage(const MessageWords& message) {
    ++handled_;
    std::vector<MessageWords> out;
    if (message.size() < 3) return out;
    const MessageWords header{message[0], message[1]};
    const uint32_t w = message[2];
    const uint8_t command = static_cast<uint8_t>(w), p1 = static_cast<uint8_t>(w >> 8),
                  p2 = static_cast<uint8_t>(w >> 16), p3 = static_cast<uint8_t>(w >> 24);
    auto reply = [&](const std::vector<uint32_t>& entry) {
        MessageWords m = header;
        m.insert(m.end(), entry.begin(), entry.end());
        out.push_back(std::move(m));
    };
    switch (command) {
        case 1: {
            settings_[key(p1, p2, 0)] = {p3};
            isBlock_[key(p1, p2, 0)] = false;
            reply(answerFor(key(p1, p2, 0)));
            break;
        }
        case 2: {
            if (message.size() < 4) break;
            const uint8_t length = static_cast<uint8_t>(message[3]);
            // Bytes left for data after the header and the five leading entry bytes: a 4-word
            // message leaves 3. The size check above keeps this from wrapping below zero.
            const size_t available = (message.size() - 2) * 4 - 5;
            if (length > available) break;  // malformed: ignored, as the firmware does
            std::vector<uint8_t> data;
            for (size_t i = 0; i < length; ++i) {
                const size_t byte = 8 + 5 + i;  // entry starts at byte 8 of the message
                data.push_back(static_cast<uint8_t>(message[byte / 4] >> (8 * (byte % 4))));
            }
            settings_[key(p1, p2, p3)] = data;
            isBlock_[key(p1, p2, p3)] = true;
            reply(answerFor(key(p1, p2, p3)));
            break;
        }
        case 3:
            // Command 1 stores under p3 = 0, so a read whose exact key is missing falls back to
            // that key. A pair that was never written answers with value 0.
            reply(answerFor(settings_.count(key(p1, p2, p3)) ? key(p1, p2, p3) : key(p1, p2, 0)));
            break;
        case 4: {
            // Every setting, packed into as few messages as the ring's slot size allows.
            MessageWords m = header;
            for (const auto& [k, v] : settings_) {
                auto entry = answerFor(k);
                // The message is closed before an entry that would overflow it, so no entry is
                // split across two messages.
                if (m.size() + entry.size() > kMaxMessageWords) {
                    out.push_back(m);
                    m = header;
                }
                m.insert(m.end(), entry.begin(), entry.end());
            }
            // Two words are just the header, so with no settings stored nothing is sent.
            if (m.size() > 2) out.push_back(m);
            break;
        }
        default:
            break;
    }
    return out;
}

MessageWords PSoCPeer::changeSetting(uint8_t param1, uint8_t param2, uint8_t value) {
    settings_[key(param1, param2, 0)] = {value};
    isBlock_[key(param1, param2, 0)] = false;
    return {0, 0, commandOneWord(param1, param2, value)};
}

}  // namespace emulator
