#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/foundation/ProgramStart.h"

namespace zelmar::tools {

// The zelmar-props commands, on whatever audio hardware backend is installed: list, get, set,
// watch. Answers the exit status (0 done, 1 refused by the device, 2 bad command line).
int runZelmarProps(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const kZelmarPropsUsage;

// Whether a command runs until interrupted (watch, meters): it takes SIGINT, SIGTERM and SIGHUP in
// its run loop, and the program blocks them before any thread starts.
bool runsUntilInterrupted(const std::string& command);

// The start-up of zelmar-props: the shared options; the command and its own options are left in
// the arguments for runZelmarProps.
platform::ProgramStart zelmarPropsStart();

}  // namespace zelmar::tools
