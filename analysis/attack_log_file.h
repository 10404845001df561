// nivlor.log, the file every attack report is appended to: bounded, so that
// a flood of reports cannot fill the disk. Past its bound the file is renamed
// NAME.1, the older ones move up (NAME.1 to NAME.2 ...) and the oldest beyond
// the number kept goes; each rename replaces its target in one step, and a
// record is always written whole into one file, never split over two.
#pragma once

#include "platform/files/file_descriptor.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace nivlor {

// The file's name, in the work folder (the current directory).
inline constexpr const char* kAttackLogFileName = "nivlor.log";

struct LogFileLimits {
    // The size past which the file is renamed before the next record.
    std::uintmax_t m_cbMaxSize = 10240 * 1024;
    // How many renamed files are kept (NAME.1 ... NAME.N); 0 keeps none.
    int m_nKeptFiles = 5;
};

// Appends strRecord to strPath in one write, first renaming the file away when
// the record would take it past limits.m_cbMaxSize (a file that is empty is
// never renamed, so a record larger than the bound still gets written).
// False when the file cannot be opened or written.
bool AppendLogRecord(const std::string& strPath, const std::string& strRecord,
                     const LogFileLimits& limits);

// The same, for a writer of many records (the report thread): the file stays
// open between records. Before each record the path is looked up again, so a
// file renamed, deleted or replaced meanwhile (by log rotation, by the user)
// is let go and the record goes to the file the path now names.
class CAttackLogFile {
public:
    bool Append(const std::string& strPath, const std::string& strRecord,
                const LogFileLimits& limits);

private:
    CFileDescriptor m_file;
    std::string m_strPath;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace nivlor
