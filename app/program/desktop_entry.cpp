// The desktop module's one exported function: the program calls it through
// RunDesktopModule once it knows it opens windows.
#include "app/program/desktop_module.h"
#include "app/program/nivlor_app.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) int NivlorRunDesktop(int argc, char** argv) {
    static_assert(std::is_same_v<decltype(&NivlorRunDesktop), nivlor::DesktopEntry>);
    nivlor::CNivlorApp theApp;
    return theApp.Run(argc, argv);
}
