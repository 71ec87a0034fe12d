// FacetChoraleUnInstall: removes the installed Facet and Chorale Thunderbolt software.

#include "uninstaller/UnInstallerController.h"
#include "platform/appkit/InterfaceFile.h"
#include "platform/foundation/ProgramStart.h"

int main(int argc, char** argv) {
    platform::ProgramStart start({.name = "facetchorale-uninstall",
                                  .bundleIdentifier = "com.zelmarworks.FacetChoraleUnInstall",
                                  .displayName = "FacetChoraleUnInstall",
                                  .synopsis = "facetchorale-uninstall [--snapshot DIR]",
                                  .description = "Asks for confirmation, then removes the installed Facet and Chorale "
                                                 "Thunderbolt software\nwith administrator rights.\n",
                                  .window = true});
    // A value from parse is an exit status: the program ends with it here, before a class is
    // registered or a window made.
    if (auto exit = start.parse(argc, argv)) return *exit;
    // Registration has to come before the load below, because the interface file asks for its
    // controller by this name and the factory supplies the object.
    appkit::InterfaceFile::registerClass("UnInstallerController", [] { return std::make_shared<UnInstallerController>(); });
    auto& app = appkit::Application::shared();
    std::string error;
    // The file makes the window and the controller, which becomes the application's delegate.
    auto interface = appkit::InterfaceFile::load(UnInstallerController::kMainInterface,
                                                 std::static_pointer_cast<appkit::Object>(app.shared_from_this()), &error);
    // Without the interface there is neither window nor controller, so the load's error text is
    // reported and its status ends the program.
    if (!interface) return start.error(error);
    // The run loop's result becomes the exit status, unless exitProcess ends the process first.
    return app.run(start);
}
