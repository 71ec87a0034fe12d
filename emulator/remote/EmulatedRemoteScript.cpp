/*
 * Parses a line-based script into commands and plays them on an emulated remote hub. Parsing is
 * all or nothing: the first bad line ends it with a message naming that line. Playing runs
 * commands in a row until a wait, which hands the rest to a timer on the hub's run loop. The
 * script must therefore stay where it is in memory, and the hub must outlive it, while a wait is
 * pending.
 */
#include "emulator/remote/EmulatedRemoteScript.h"

#include <cmath>
#include <sstream>

#include "platform/foundation/FileUtilities.h"

namespace zelmar::emulator {

namespace {

// Reads a whole word as an unsigned number, or answers nothing. Signs are refused up front because
// stoull accepts "-1" and wraps it to a huge value. Comparing `used` with the length refuses
// trailing text such as "12x". With base 0 the prefix decides, so "0x10" is 16.
std::optional<uint64_t> number(const std::string& word, int base = 0) {
    if (word.empty() || word[0] == '-' || word[0] == '+') return std::nullopt;
    try {
        size_t used = 0;
        const uint64_t value = std::stoull(word, &used, base);
        if (used != word.size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<EmulatedRemoteScript> EmulatedRemoteScript::parse(const std::string& text, std::string* error) {
    EmulatedRemoteScript script;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        // The comment is cut before the words are split, so a line holding just a comment counts
        // for numbering but yields no command.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        Command command{};
        command.line = lineNumber;
        const std::string& name = w[0];
        auto location = [&]() -> bool {
            auto value = w.size() > 1 ? number(w[1]) : std::nullopt;
            if (!value || *value > UINT32_MAX) return false;
            command.location = static_cast<uint32_t>(*value);
            return true;
        };
        if (name == "plug") {
            if (w.size() > 3 || !location()) return fail("plug needs a location and at most a report size");
            if (w.size() == 3) {
                auto size = number(w[2]);
                if (!size || *size == 0 || *size > 4096) return fail("report size \"" + w[2] + "\" is not 1 to 4096");
                command.reportSize = static_cast<uint32_t>(*size);
            }
            command.kind = Command::Kind::Plug;
        } else if (name == "unplug") {
            if (w.size() != 2 || !location()) return fail("unplug needs a location");
            command.kind = Command::Kind::Unplug;
        } else if (name == "report") {
            if (w.size() < 2 || !location()) return fail("report needs a location and its bytes");
            for (size_t i = 2; i < w.size(); ++i) {
                // Two hex digits reach at most 0xff, so the length check alone makes the narrowing
                // cast lossless: "1f" gives 31.
                auto byte = w[i].size() <= 2 ? number(w[i], 16) : std::nullopt;
                if (!byte) return fail("\"" + w[i] + "\" is not a byte in hex (00 to ff)");
                command.bytes.push_back(static_cast<uint8_t>(*byte));
            }
            command.kind = Command::Kind::Report;
        } else if (name == "wait") {
            // The value stays at -1 for a missing number, extra words, trailing text or an
            // exception, and the one range check below refuses them together. isfinite() is needed
            // since stod accepts "nan", which would pass both comparisons.
            double seconds = -1;
            try {
                size_t used = 0;
                // "wait" alone has no second word to look at.
                if (w.size() == 2) {
                    seconds = std::stod(w[1], &used);
                    if (used != w[1].size()) seconds = -1;
                }
            } catch (const std::exception&) {
            }
            if (!std::isfinite(seconds) || seconds < 0 || seconds > 86400) {
                return fail("wait needs a number of seconds from 0 to 86400");
            }
            command.seconds = seconds;
            command.kind = Command::Kind::Wait;
        } else if (name == "quit") {
            if (w.size() != 1) return fail("quit takes nothing");
            command.kind = Command::Kind::Quit;
        } else {
            return fail("unknown command \"" + name + "\"");
        }
        script.commands_.push_back(std::move(command));
    }
    return script;
}

std::optional<EmulatedRemoteScript> EmulatedRemoteScript::load(const std::string& path, std::string* error) {
    // A regular file of a script's size: a device or a pipe is never waited on, nor a file
    // without end read.
    std::string why;
    auto bytes = platform::readFile(path, &why, kMaxScriptBytes);
    if (!bytes) {
        if (error) *error = "--remote-script: " + why;
        return std::nullopt;
    }
    auto script = parse(std::string(bytes->begin(), bytes->end()), &why);
    if (!script && error) *error = path + ", " + why;
    return script;
}

void EmulatedRemoteScript::play(EmulatedRemoteHub& hub, std::function<void()> quit,
                                std::function<void(const std::string&)> problem) {
    hub_ = &hub;
    quit_ = std::move(quit);
    problem_ = std::move(problem);
    step(0);
}

// Runs commands from `next` until a wait, a quit or the end. The index is the whole playing
// position: a wait at index 2 resumes with step(3).
void EmulatedRemoteScript::step(size_t next) {
    for (; next < commands_.size(); ++next) {
        const Command& command = commands_[next];
        // A refusal is reported and playing goes on with the next command.
        auto refused = [&](const std::string& what) {
            if (problem_) problem_("line " + std::to_string(command.line) + ": " + what);
        };
        switch (command.kind) {
        case Command::Kind::Plug: {
            EmulatedRemoteHub::RemoteDescription description;
            description.location = command.location;
            description.maxInputReportSize = command.reportSize;
            // Managers match on vendor and product ID, so vendorID must be set before a plug
            // command runs, or the program under test won't see the remote.
            description.vendorID = vendorID;
            if (!hub_->plug(description)) refused("a remote is already plugged there");
            break;
        }
        case Command::Kind::Unplug:
            if (!hub_->unplug(command.location)) refused("no remote is plugged there");
            break;
        case Command::Kind::Report:
            if (!hub_->inject(command.location, command.bytes)) refused("no remote is plugged there");
            break;
        // The timer is kept in timer_ so that the destructor can cancel it; its callback uses this
        // script.
        case Command::Kind::Wait:
            // The rest follows on the run loop's clock.
            timer_ = hub_->loop().after(platform::seconds(command.seconds), [this, next] { step(next + 1); });
            return;
        case Command::Kind::Quit:
            if (quit_) quit_();
            return;
        }
    }
}

}  // namespace zelmar::emulator
