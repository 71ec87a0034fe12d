// The main program of every test executable: GoogleTest with the environment our tests expect,
// so that a test runs the same from CTest, from the command line or under a debugger.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Leaks inside system libraries that are not ours to fix (read by LeakSanitizer when it is built in).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libdbus\n";
}

int main(int argc, char** argv) {
    // A test program ends by a signal as any process does (CTest's time limit, Ctrl-C): the
    // programs' quit at once with status 0, which their start-up sets up, is not for tests.
    for (int number : {SIGINT, SIGTERM, SIGHUP}) signal(number, SIG_DFL);
    // Windows and views render off screen unless a test asks for a display itself.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Resources come from the source tree unless told otherwise.
    setenv("ZELMAR_RESOURCES", ZELMAR_SOURCE_RESOURCES, 0);
    // A test never meets a shared audio server that a developer runs: programs look for one at
    // a path of this test process alone (where none answers unless the test starts one).
    const std::string socket = "/tmp/zelmar-test-" + std::to_string(getuid()) + "-" + std::to_string(getpid()) +
                               "/emulator.sock";
    setenv("ZELMAR_EMULATOR_SOCKET", socket.c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
