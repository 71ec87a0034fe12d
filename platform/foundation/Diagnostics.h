#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace platform {

// Where diagnostic lines go (the model's life, the network layer's log): standard error by
// default; off for a tool started without --verbose. Never standard output, which carries answers.
// Every control character but the line end is written escaped ("\x1b"), so that text from outside
// (a peer's header, a unit's name, a file's) can neither steer the terminal nor hide in it.
std::ostream& diagnostics();
void setDiagnosticsEnabled(bool enabled);
// One whole line to the diagnostics; a line end inside it is escaped as well.
void diagnosticLine(std::string_view line);

// `text` with its control characters escaped: C0 controls and DEL as "\x1b" (line ends and tabs as
// "\n", "\r", "\t"), the C1 controls in their UTF-8 form as "\u009b"; every other byte unchanged.
std::string escapeControlCharacters(std::string_view text);

// Escapes the control characters but the line end and the tab in everything the program writes to
// standard error from here on, through std::cerr and through stdio alike. Called once at start-up.
void escapeControlCharactersOnStandardError();

}  // namespace platform
