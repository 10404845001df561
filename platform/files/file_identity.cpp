/*
 * Fills an identity from one stat or lstat call, both passing the same regular-file check; on
 * failure the caller's identity stays untouched.
 */
#include "platform/files/file_identity.h"

#include <cerrno>
#include <sys/stat.h>

namespace nivlor {

namespace {

bool IdentityOf(const struct stat& st, FileIdentity& identity) {
    if (!S_ISREG(st.st_mode)) {
        // The stat call succeeded, so it left no errno for this refusal.
        errno = EINVAL;
        return false;
    }
    identity.m_nDevice = st.st_dev;
    identity.m_nInode = st.st_ino;
    return true;
}

} // namespace

bool ReadFileIdentity(const std::string& strPath, FileIdentity& identity) {
    struct stat st;
    return stat(strPath.c_str(), &st) == 0 && IdentityOf(st, identity);
}

bool ReadNameIdentity(const std::string& strPath, FileIdentity& identity) {
    struct stat st;
    // lstat describes the link itself, so a link fails with EINVAL.
    return lstat(strPath.c_str(), &st) == 0 && IdentityOf(st, identity);
}

} // namespace nivlor
