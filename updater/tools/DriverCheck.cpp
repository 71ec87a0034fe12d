// zelmar-driver-check: answers whether the ZelmarFacetChorale driver is installed, as the updater's
// driver check asks it: zelmar-driver-check -n -q -b com.zelmarworks.kextFacetChorale
// Exit status 0 when the driver's information file names that bundle identifier and the driver
// program (zelmar-driver-sim) is installed beside this one; 1 when not; 64 for bad arguments.
// Nothing is loaded and, with -q, nothing is printed.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/Workspace.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool quiet = false;
    std::string bundleID;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-n") continue;
        if (args[i] == "-q") quiet = true;
        else if (args[i] == "-b" && i + 1 < args.size()) bundleID = args[++i];
        else {
            if (!quiet) std::cerr << "usage: zelmar-driver-check -n -q -b BUNDLE-ID\n";
            return 64;
        }
    }
    auto say = [&](const std::string& s) {
        if (!quiet) std::cout << s << "\n";
    };
    if (bundleID.empty()) return 64;
    std::filesystem::path info;
    if (const char* env = std::getenv("ZELMAR_DRIVER_INFO"); env && *env) info = env;
    else if (auto found = platform::Bundle::main().pathForResource("ZelmarFacetChorale-Info", "plist", "updater")) info = *found;
    std::string why;
    auto bytes = info.empty() ? std::nullopt : platform::readFile(info, &why);
    if (!bytes) {
        say(info.empty() ? "driver information file not found" : "driver information file not readable: " + why);
        return 1;
    }
    auto dict = platform::PropertyListSerialization::valueFromData(*bytes);
    const platform::PlistValue* id = dict ? dict->get("CFBundleIdentifier") : nullptr;
    if (id == nullptr || !id->isString() || *id->string() != bundleID) {
        say("no driver with the bundle identifier " + bundleID);
        return 1;
    }
    const auto driver = std::filesystem::path(platform::currentExecutableDirectory()) / "zelmar-driver-sim";
    std::error_code ec;
    if (!std::filesystem::exists(driver, ec)) {
        say("driver program not installed: " + driver.string());
        return 1;
    }
    say(bundleID + " is installed");
    return 0;
}
