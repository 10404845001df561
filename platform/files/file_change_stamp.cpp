#include "platform/files/file_change_stamp.h"

#include <sys/stat.h>
#include <time.h>

namespace nivlor {
namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// Longer than the kernel's clock tick (at most 10 ms).
constexpr std::int64_t kSettleNanoseconds = 50'000'000;
// Times without a fraction of a second come from a file system that keeps
// whole seconds, or two as FAT does.
constexpr std::int64_t kCoarseSettleNanoseconds = 3 * kNanosecondsPerSecond;

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

} // namespace

std::optional<FileChangeStamp> StampFile(const std::string& strPath) {
    // The clock is read before the file, so the file's times cannot be later.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct stat st {};
    if (stat(strPath.c_str(), &st) != 0)
        return std::nullopt;
    FileChangeStamp stamp;
    stamp.m_nDevice = st.st_dev;
    stamp.m_nInode = st.st_ino;
    stamp.m_cbSize = st.st_size;
    stamp.m_nChangeSeconds = st.st_ctim.tv_sec;
    stamp.m_nChangeNanoseconds = st.st_ctim.tv_nsec;
    stamp.m_nModifySeconds = st.st_mtim.tv_sec;
    stamp.m_nModifyNanoseconds = st.st_mtim.tv_nsec;
    const bool bWholeSeconds = st.st_ctim.tv_nsec == 0 && st.st_mtim.tv_nsec == 0;
    const std::int64_t nSettle = bWholeSeconds ? kCoarseSettleNanoseconds : kSettleNanoseconds;
    stamp.m_bSettled = Nanoseconds(st.st_ctim) + nSettle < Nanoseconds(now);
    return stamp;
}

} // namespace nivlor
