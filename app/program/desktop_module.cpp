/*
 * Finds the desktop module, loads it into this process and hands control to its entry function.
 * Candidate paths are tried in order, and the first one that loads and exports the entry decides
 * the exit status. Load errors are gathered on the way and printed only when no candidate worked.
 */
#include "app/program/desktop_module.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <sys/auxv.h>
#include <unistd.h>
#include <vector>

namespace nivlor {

namespace {

constexpr const char* kModuleFileName = "nivlor-desktop.so";

// The folder of the running program's file, with its final slash; empty
// when /proc does not say.
std::string ProgramFolder() {
    std::string strPath(4096, '\0');
    const ssize_t cbPath = readlink("/proc/self/exe", strPath.data(), strPath.size());
    // readlink cuts a long path without an error and adds no terminator, so a completely filled
    // buffer counts as a failure: 4096 bytes returned gives an empty folder, 4095 is accepted.
    if (cbPath <= 0 || static_cast<std::size_t>(cbPath) >= strPath.size())
        return {};
    strPath.resize(static_cast<std::size_t>(cbPath));
    const std::size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash + 1);
}

std::vector<std::string> ModuleCandidates() {
    std::vector<std::string> astrPaths;
    // The kernel sets AT_SECURE when the program started with raised privileges; then the
    // program's own folder is left out and just the installed path remains.
    if (getauxval(AT_SECURE) == 0) {
        const std::string strFolder = ProgramFolder();
        if (!strFolder.empty())
            astrPaths.push_back(strFolder + kModuleFileName);
    }
    astrPaths.emplace_back(NIVLOR_DESKTOP_MODULE_FOLDER "/" + std::string(kModuleFileName));
    return astrPaths;
}

} // namespace

int RunDesktopModule(int argc, char** argv) {
    std::string strFailures;
    for (const std::string& strPath : ModuleCandidates()) {
        // A missing file is skipped without a note, so empty strFailures at the end means that no
        // candidate existed.
        if (access(strPath.c_str(), F_OK) != 0)
            continue;
        // Never closed: the module's objects live until the program ends.
        void* pModule = dlopen(strPath.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!pModule) {
            // dlerror gives the latest loader error and clears it, so it is read right after the
            // failing call.
            strFailures += std::string("\n  ") + dlerror();
            continue;
        }
        const auto fnEntry = reinterpret_cast<DesktopEntry>(dlsym(pModule, kDesktopEntryName));
        if (!fnEntry) {
            strFailures += std::string("\n  ") + dlerror();
            continue;
        }
        return fnEntry(argc, argv);
    }
    std::fprintf(stderr, "nivlor: the desktop program (%s) cannot be loaded; without it only "
                         "--console runs%s\n",
                 kModuleFileName, strFailures.empty() ? " (not found)" : strFailures.c_str());
    return 1;
}

} // namespace nivlor
