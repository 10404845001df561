/*
 * Detects a start with more rights than the real user has, gives those rights up and then cleans
 * the environment. StartedWithRaisedPrivileges decides whether there is anything to do;
 * DropStartPrivileges then resets the group, the user and the capabilities in that order, reads
 * the capabilities and user ids back, and removes the loader variables last. The first failing
 * step ends the work with its message in m_strError, leaving later steps undone and the
 * environment untouched. GiveUpStartPrivileges adds the message on standard error but does not end
 * the program.
 */
#include "platform/proc/start_privileges.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this.
extern char** environ;

namespace nivlor {

namespace {

// The variables by whole name and by the start of their names. The C
// library's own secure-mode list is here too, for a start with
// capabilities but without the secure-execution flag, and for the
// programs this one starts.
constexpr const char* kLoaderVariables[] = {
    "GCONV_PATH", "GETCONF_DIR", "HOSTALIASES", "LOCALDOMAIN", "LOCPATH",
    "MALLOC_TRACE", "NIS_PATH", "NLSPATH", "RESOLV_HOST_CONF", "RES_OPTIONS",
    "TMPDIR", "TZDIR", "XLOCALEDIR"};
constexpr const char* kLoaderPrefixes[] = {
    "LD_",     "QT_",      "QML",    "GIO_",      "GSETTINGS_", "GTK_",
    "GDK_",    "GST_",     "PULSE_", "ALSA_",     "LIBASOUND_", "CANBERRA_",
    "LIBCANBERRA_", "OPENSSL_", "LIBGL_", "MESA_", "__EGL_",    "__GLX_",
    "GBM_"};

using CapabilityData = std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3>;

bool GetCapabilities(CapabilityData& data) {
    // Version 3 spreads the capability bits over two 32-bit words, hence the array; process id 0
    // means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data.data()) == 0;
}

bool HoldsCapability(const CapabilityData& data) {
    for (const __user_cap_data_struct& word : data)
        if (word.effective != 0 || word.permitted != 0)
            return true;
    return false;
}

std::string Failure(const char* pszStep) {
    return std::string(pszStep) + ": " + std::strerror(errno);
}

} // namespace

bool StartedWithRaisedPrivileges() {
    if (getauxval(AT_SECURE) != 0)
        return true;
    uid_t uidReal = 0, uidEffective = 0, uidSaved = 0;
    gid_t gidReal = 0, gidEffective = 0, gidSaved = 0;
    // When the ids cannot be read the start counts as raised, so doubt leads to dropping rights;
    // the capability check below does the same.
    if (getresuid(&uidReal, &uidEffective, &uidSaved) != 0 ||
        getresgid(&gidReal, &gidEffective, &gidSaved) != 0)
        return true;
    if (uidReal != uidEffective || uidReal != uidSaved || gidReal != gidEffective ||
        gidReal != gidSaved)
        return true;
    // Must come before the capability check, since root normally holds capabilities and would
    // otherwise count as raised on a plain start.
    if (uidReal == 0)
        return false;
    CapabilityData data{};
    return !GetCapabilities(data) || HoldsCapability(data);
}

bool IsLoaderVariable(std::string_view strEntry) {
    // Without an equals sign find gives npos and the whole entry is the name. "LD_PRELOAD=x" is
    // cut to "LD_PRELOAD" and matches by prefix, while "TZDIR2" matches nothing because TZDIR is
    // compared whole.
    const std::string_view strName = strEntry.substr(0, strEntry.find('='));
    for (const char* pszName : kLoaderVariables)
        if (strName == pszName)
            return true;
    for (const char* pszPrefix : kLoaderPrefixes)
        if (strName.starts_with(pszPrefix))
            return true;
    return false;
}

StartPrivileges DropStartPrivileges() {
    StartPrivileges result;
    if (!StartedWithRaisedPrivileges())
        return result;
    result.m_bRaised = true;
    // The group first: once the user is no longer root, the group cannot
    // be changed.
    const gid_t gidReal = getgid();
    const uid_t uidReal = getuid();
    if (setresgid(gidReal, gidReal, gidReal) != 0) {
        result.m_strError = Failure("setting the real group");
        return result;
    }
    // The saved id is set as well; left at its old value, it would let the process switch back.
    if (setresuid(uidReal, uidReal, uidReal) != 0) {
        result.m_strError = Failure("setting the real user");
        return result;
    }
    // Changing the ids does not clear capabilities that came from the program file while the user
    // stayed the same, so they are cleared explicitly.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    CapabilityData none{};
    if (syscall(SYS_capset, &header, none.data()) != 0) {
        result.m_strError = Failure("clearing the capabilities");
        return result;
    }
    // Kernels before 4.3 have no ambient set.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
        result.m_strError = Failure("clearing the ambient capabilities");
        return result;
    }
    CapabilityData left{};
    if (!GetCapabilities(left) || HoldsCapability(left)) {
        result.m_strError = "the capabilities are still held";
        return result;
    }
    uid_t uidEffective = 0, uidSaved = 0, uidNow = 0;
    if (getresuid(&uidNow, &uidEffective, &uidSaved) != 0 || uidEffective != uidReal ||
        uidSaved != uidReal) {
        result.m_strError = "the user is not the real one";
        return result;
    }
    // Names are copied first and removed afterwards, because unsetenv shifts the entries of
    // environ and a loop removing as it goes could skip some. The copy also cuts off the value, as
    // unsetenv takes a bare name.
    std::vector<std::string> astrNames;
    for (char** ppszEntry = environ; ppszEntry && *ppszEntry; ++ppszEntry)
        if (IsLoaderVariable(*ppszEntry)) {
            const std::string_view strEntry(*ppszEntry);
            astrNames.emplace_back(strEntry.substr(0, strEntry.find('=')));
        }
    for (const std::string& strName : astrNames)
        unsetenv(strName.c_str());
    return result;
}

StartPrivileges GiveUpStartPrivileges() {
    StartPrivileges privileges = DropStartPrivileges();
    if (!privileges.m_strError.empty())
        std::fprintf(stderr, "nivlor: cannot give up the privileges it was started with: %s\n",
                     privileges.m_strError.c_str());
    return privileges;
}

} // namespace nivlor
