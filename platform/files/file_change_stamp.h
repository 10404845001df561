// What tells whether a file may have changed since it was read, without
// reading it: the file's device and inode (a file renamed over it is
// another), its size, and its change and modification times to the
// nanosecond. The change time is set by the kernel at every change and no
// owner can set it back, as the modification time can.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nivlor {

struct FileChangeStamp {
    std::uint64_t m_nDevice = 0;
    std::uint64_t m_nInode = 0;
    std::int64_t m_cbSize = 0;
    std::int64_t m_nChangeSeconds = 0;
    std::int64_t m_nChangeNanoseconds = 0;
    std::int64_t m_nModifySeconds = 0;
    std::int64_t m_nModifyNanoseconds = 0;
    // The change time lay far enough back when the stamp was taken that any
    // later change gives another: the kernel takes file times from a clock
    // that moves in ticks (and some file systems keep whole seconds only), so
    // a change within the tick of the last one may keep its times. A stamp
    // that is not settled tells nothing about the changes after it.
    bool m_bSettled = false;

    bool operator==(const FileChangeStamp&) const = default;
};

// The stamp of the file at strPath (links followed), taken before the file
// is read; nothing when the file cannot be looked at.
std::optional<FileChangeStamp> StampFile(const std::string& strPath);

} // namespace nivlor
