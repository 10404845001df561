// The desktop program, started by the console program with its arguments
// when there is a display and no --console.
#include "app/program/nivlor_app.h"
#include "platform/proc/start_privileges.h"

#include <malloc.h>

int main(int argc, char** argv) {
    // Before Qt reads a variable or loads a plugin.
    if (!nivlor::GiveUpStartPrivileges().m_strError.empty())
        return 1;
    // A dozen threads that are idle most of the time: one heap lets the memory
    // one of them frees (the package lists read for the Process tab) serve
    // the others, where an arena each keeps it for its own thread.
    mallopt(M_ARENA_MAX, 1);
    nivlor::CNivlorApp theApp;
    return theApp.Run(argc, argv);
}
