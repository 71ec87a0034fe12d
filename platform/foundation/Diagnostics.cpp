#include "platform/foundation/Diagnostics.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <new>
#include <streambuf>

namespace platform {

namespace {

std::atomic<bool>& diagnosticsOn() {
    static std::atomic<bool> on{true};
    return on;
}

// Discards what is written to it.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Escapes byte by byte. A lead byte 0xC2 waits for the next byte, which tells whether the pair is
// a C1 control; `keepLineEnds` lets '\n' and '\t' through.
class ControlEscaper {
public:
    explicit ControlEscaper(bool keepLineEnds) : keepLineEnds_(keepLineEnds) {}

    template <typename Out>
    void put(unsigned char c, Out&& out) {
        if (pendingC2_) {
            pendingC2_ = false;
            if (c >= 0x80 && c <= 0x9F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out(escaped);
                return;
            }
            out("\xC2");
        }
        if (c == 0xC2) {
            pendingC2_ = true;
            return;
        }
        if (c >= 0x20 && c != 0x7F) {
            const char plain[2] = {static_cast<char>(c), 0};
            out(plain);
            return;
        }
        if (keepLineEnds_ && (c == '\n' || c == '\t')) {
            const char plain[2] = {static_cast<char>(c), 0};
            out(plain);
            return;
        }
        switch (c) {
            case '\n': out("\\n"); return;
            case '\r': out("\\r"); return;
            case '\t': out("\\t"); return;
            default: {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                out(escaped);
            }
        }
    }
    // A lead byte left waiting goes out as it came.
    template <typename Out>
    void finish(Out&& out) {
        if (pendingC2_) out("\xC2");
        pendingC2_ = false;
    }

private:
    bool keepLineEnds_;
    bool pendingC2_ = false;
};

// A stream buffer that escapes what passes through it into another, unbuffered so that it keeps
// its place among the other writers of the same target. `target` is asked at every write: the
// diagnostics follow std::cerr wherever it is pointed (a test that captures it, for one).
class EscapingBuffer : public std::streambuf {
public:
    using Target = std::streambuf* (*)(EscapingBuffer&);
    EscapingBuffer(Target target, std::streambuf* fixed = nullptr) : target_(target), fixed_(fixed) {}
    std::streambuf* fixed() const { return fixed_; }

protected:
    int overflow(int c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        std::streambuf* target = target_(*this);
        if (!target || target == this) return n;
        std::string out;
        for (std::streamsize i = 0; i < n; ++i)
            escaper_.put(static_cast<unsigned char>(s[i]), [&](const char* piece) { out += piece; });
        target->sputn(out.data(), static_cast<std::streamsize>(out.size()));
        return n;
    }
    int sync() override {
        std::lock_guard lock(mutex_);
        std::streambuf* target = target_(*this);
        if (!target || target == this) return 0;
        std::string out;
        escaper_.finish([&](const char* piece) { out += piece; });
        if (!out.empty()) target->sputn(out.data(), static_cast<std::streamsize>(out.size()));
        return target->pubsync();
    }

private:
    std::mutex mutex_;
    ControlEscaper escaper_{true};
    Target target_;
    std::streambuf* fixed_;
};

// What diagnostics() writes into: std::cerr's buffer as it is at the time.
std::streambuf* currentStandardError(EscapingBuffer&) { return std::cerr.rdbuf(); }
std::streambuf* fixedTarget(EscapingBuffer& buffer) { return buffer.fixed(); }

// stdio's standard error, escaped on its way to the descriptor.
struct StdioEscaper {
    std::mutex mutex;
    ControlEscaper escaper{true};
};

ssize_t writeEscaped(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<StdioEscaper*>(cookie);
    std::lock_guard lock(self->mutex);
    std::string out;
    for (size_t i = 0; i < size; ++i)
        self->escaper.put(static_cast<unsigned char>(data[i]), [&](const char* piece) { out += piece; });
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

}  // namespace

std::string escapeControlCharacters(std::string_view text) {
    ControlEscaper escaper(false);
    std::string out;
    out.reserve(text.size());
    auto append = [&](const char* piece) { out += piece; };
    for (char c : text) escaper.put(static_cast<unsigned char>(c), append);
    escaper.finish(append);
    return out;
}

std::ostream& diagnostics() {
    // Never destroyed: objects that live until the program's static destruction still write here.
    static auto* silent = new std::ostream(new NullBuffer);
    static auto* escaped = new std::ostream(new EscapingBuffer(currentStandardError));
    return diagnosticsOn() ? *escaped : *silent;
}

void setDiagnosticsEnabled(bool enabled) {
    diagnosticsOn() = enabled;
}

void diagnosticLine(std::string_view line) { diagnostics() << escapeControlCharacters(line) << std::endl; }

void escapeControlCharactersOnStandardError() {
    static std::once_flag once;
    std::call_once(once, [] {
        // std::cerr: its own buffer behind an escaping one (both live as long as the program).
        std::cerr.rdbuf(new EscapingBuffer(fixedTarget, std::cerr.rdbuf()));
        // stdio: a stream of our own in stderr's place, unbuffered as stderr is.
        std::fflush(stderr);
        cookie_io_functions_t functions{};
        functions.write = writeEscaped;
        // Never destroyed: the stream writes through it until the program's last line.
        alignas(StdioEscaper) static unsigned char storage[sizeof(StdioEscaper)];
        if (FILE* escaped = fopencookie(new (storage) StdioEscaper, "w", functions)) {
            std::setvbuf(escaped, nullptr, _IONBF, 0);
            stderr = escaped;
        }
    });
}

}  // namespace platform
