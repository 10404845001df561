// What tells one file from every other while it exists: its device and inode.
// A file keeps them when it is moved within its file system, when it gets
// another name (a hard link), and while a process runs it after it was deleted.
#pragma once

#include <string>
#include <sys/types.h>

namespace nivlor {

struct FileIdentity {
    dev_t m_nDevice = 0;
    ino_t m_nInode = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file strPath names, links followed. False, with
// errno, when it cannot be looked at; EINVAL for anything but a regular file.
bool ReadFileIdentity(const std::string& strPath, FileIdentity& identity);

// The same for the name itself: a symbolic link is never followed, so a link
// to the file is not the file.
bool ReadNameIdentity(const std::string& strPath, FileIdentity& identity);

} // namespace nivlor
