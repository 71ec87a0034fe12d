#include "platform/foundation/Diagnostics.h"

#include <atomic>
#include <iostream>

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

}  // namespace

std::ostream& diagnostics() {
    // Never destroyed: objects that live until the program's static destruction still write here.
    static auto* silent = new std::ostream(new NullBuffer);
    return diagnosticsOn() ? std::cerr : *silent;
}

void setDiagnosticsEnabled(bool enabled) {
    diagnosticsOn() = enabled;
}

void diagnosticLine(std::string_view line) { diagnostics() << line << std::endl; }

}  // namespace platform
