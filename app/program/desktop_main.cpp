// The desktop program, started by the console program with its arguments
// when there is a display and no --console.
#include "app/program/nivlor_app.h"
#include "platform/proc/start_privileges.h"

#include <cstdio>
#include <malloc.h>

int main(int argc, char** argv) {
    // Before Qt reads a variable or loads a plugin.
    const nivlor::StartPrivileges privileges = nivlor::DropStartPrivileges();
    if (!privileges.m_strError.empty()) {
        std::fprintf(stderr, "nivlor: cannot give up the privileges it was started with: %s\n",
                     privileges.m_strError.c_str());
        return 1;
    }
    // A dozen threads that are idle most of the time: one heap lets the memory
    // one of them frees (the package lists read for the Process tab) serve
    // the others, where an arena each keeps it for its own thread.
    mallopt(M_ARENA_MAX, 1);
    nivlor::CNivlorApp theApp;
    return theApp.Run(argc, argv);
}
