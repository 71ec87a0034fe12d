#pragma once

#include <iosfwd>
#include <string_view>

namespace platform {

// Where diagnostic lines go (the model's life, the network layer's log): standard error by
// default; off for a tool started without --verbose. Never standard output, which carries answers.
std::ostream& diagnostics();
void setDiagnosticsEnabled(bool enabled);
// One whole line to the diagnostics.
void diagnosticLine(std::string_view line);

}  // namespace platform
