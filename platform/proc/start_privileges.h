// What a program gives up at its very start when it was started with more
// than its user holds: file capabilities, set-user-id or set-group-id, or
// capabilities handed down to it. The programs that open windows or play
// sounds load plugins (Qt, GIO, the sound library, OpenSSL) that honour
// environment variables naming the code to load; none of that may run with
// a privilege, so the privilege goes and so do those variables, before any
// such library is set up. The capture helper holds the capture
// capabilities; no other program needs any.
#pragma once

#include <string>
#include <string_view>

namespace nivlor {

struct StartPrivileges {
    bool m_bRaised = false; // the start had something to give up
    std::string m_strError; // why giving it up failed; empty when it did not
};

// True when the program was started with raised privileges: the kernel's
// secure-execution flag (getauxval(AT_SECURE)), a real user or group that
// differs from the effective or saved one, or, for a user other than root,
// an effective or permitted capability (ambient ones are among the
// permitted). Root started plainly holds only what root always holds.
bool StartedWithRaisedPrivileges();

// When StartedWithRaisedPrivileges(): goes back to the real group and user,
// clears every capability (effective, permitted, inheritable, ambient) and
// removes the loader variables of IsLoaderVariable from the environment.
// Otherwise does nothing and leaves the environment as it is. no_new_privs
// is not set: the program starts the capture helper, whose file
// capabilities it would void. Called first in main, with one thread
// running. On a failure m_strError says which step failed and why; the
// caller must then end without doing anything else.
StartPrivileges DropStartPrivileges();

// DropStartPrivileges for a program's main, its failure said on standard
// error; with m_strError set the program must end at once with status 1.
StartPrivileges GiveUpStartPrivileges();

// True for an environment entry ("NAME=value" or "NAME") that names code or
// configuration a library loads: the dynamic loader's (LD_*), the C
// library's (GCONV_PATH, LOCPATH, NLSPATH and the rest of its secure-mode
// list), Qt's (QT_*, QML*), GLib's (GIO_*, GSETTINGS_*), GTK's and
// GDK's, GStreamer's, PulseAudio's, ALSA's, libcanberra's, OpenSSL's,
// Mesa's and libglvnd's, and Xlib's (XLOCALEDIR).
bool IsLoaderVariable(std::string_view strEntry);

} // namespace nivlor
