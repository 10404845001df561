/*
 * Appends records to a log file and, before one would take it past its bound, shifts the file and
 * its numbered predecessors up by one. CAttackLogFile::Append checks that its open descriptor
 * still belongs to the path, opens or rotates as needed, then hands the record to WriteWhole. The
 * path, device and inode kept beside the descriptor are what the next call compares.
 */
#include "analysis/attack_log_file.h"

#include "platform/files/file_descriptor.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nivlor {

namespace {

std::string RotatedName(const std::string& strPath, int nNumber) {
    return strPath + "." + std::to_string(nNumber);
}

// NAME.N-1 over NAME.N down to NAME over NAME.1; with none kept, NAME goes.
void RotateLogFiles(const std::string& strPath, int nKeptFiles) {
    if (nKeptFiles <= 0) {
        ::unlink(strPath.c_str());
        return;
    }
    // Highest number first, so each target has already moved on: with 3 kept, .2 replaces .3, .1
    // becomes .2, then NAME becomes .1.
    for (int nNumber = nKeptFiles - 1; nNumber >= 1; --nNumber)
        std::rename(RotatedName(strPath, nNumber).c_str(),
                    RotatedName(strPath, nNumber + 1).c_str());
    std::rename(strPath.c_str(), RotatedName(strPath, 1).c_str());
}

CFileDescriptor OpenForAppend(const std::string& strPath) {
    // O_APPEND puts each write at the file's current end, even if another process has added to it.
    return CFileDescriptor(
        ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666));
}

bool WriteWhole(int fd, const std::string& strRecord) {
    const char* pNext = strRecord.data();
    std::size_t cbLeft = strRecord.size();
    while (cbLeft > 0) {
        const ssize_t cbWritten = ::write(fd, pNext, cbLeft);
        if (cbWritten < 0) {
            // A signal before any byte was written is no failure; the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        pNext += cbWritten;
        cbLeft -= static_cast<std::size_t>(cbWritten);
    }
    return true;
}

} // namespace

bool AppendLogRecord(const std::string& strPath, const std::string& strRecord,
                     const LogFileLimits& limits) {
    CAttackLogFile file;
    return file.Append(strPath, strRecord, limits);
}

bool CAttackLogFile::Append(const std::string& strPath, const std::string& strRecord,
                            const LogFileLimits& limits) {
    struct stat status {};
    // The path's file, when it is still the open one, also gives the size.
    if (m_file.IsOpen() &&
        (strPath != m_strPath || ::stat(strPath.c_str(), &status) != 0 ||
         status.st_dev != m_device || status.st_ino != m_inode))
        m_file.Reset(-1);
    for (int nOpening = 0; nOpening < 2; ++nOpening) {
        if (!m_file.IsOpen()) {
            m_file = OpenForAppend(strPath);
            if (!m_file.IsOpen() || ::fstat(m_file.Get(), &status) != 0) {
                m_file.Reset(-1);
                return false;
            }
            m_strPath = strPath;
            m_device = status.st_dev;
            m_inode = status.st_ino;
        }
        // Only a regular file is renamed away: a device or pipe in its place is
        // written into as before.
        const bool bFull = S_ISREG(status.st_mode) && status.st_size > 0 &&
                           static_cast<std::uintmax_t>(status.st_size) + strRecord.size() >
                               limits.m_cbMaxSize;
        // The second pass ends here even if the file is still full, as after a failed rename, so
        // the record is written anyway.
        if (!bFull || nOpening > 0)
            break;
        // An open descriptor would follow the renamed file, and the record would land in NAME.1.
        m_file.Reset(-1);
        RotateLogFiles(strPath, limits.m_nKeptFiles);
    }
    if (WriteWhole(m_file.Get(), strRecord))
        return true;
    m_file.Reset(-1);
    return false;
}

} // namespace nivlor
