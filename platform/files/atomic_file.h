// Whole files written so that a reader, or a crash, finds either the old file
// or the new one, never a part: the bytes go to a temporary file in the same
// folder, which is flushed to disk and renamed over the target, and then the
// folder is flushed so the rename itself lasts.
//
// The name may be a symbolic link: the file it ends at is replaced and the
// link stays. A name that is neither a file nor a folder (a device, a pipe)
// cannot be replaced by a file, so the bytes are written into it instead.
#pragma once

#include <string>
#include <string_view>

namespace nivlor {

// What a write does when a file of that name is there already.
enum class ExistingFile {
    Replace,
    Keep, // the write fails with EEXIST and the name stays as it is, link or not
};

struct FileWriteResult {
    int m_nErrno = 0;       // 0 on success, else the errno of the step that failed
    std::string m_strError; // on failure: the step, the path and the system's reason

    bool Succeeded() const { return m_nErrno == 0; }
};

// Writes svData as the whole file strPath. A replaced file keeps its read,
// write and execute bits and, where this process may give them, its owner and
// group; a new one gets 0644. The folder must exist. On failure no temporary
// file is left behind and the file at strPath is as it was, but for the last
// step: when only flushing the folder fails, the new file is in place and may
// not outlast a crash. A device or pipe may have taken part of the data
// before a failure. Opening a pipe waits for its reader, as any writer does.
FileWriteResult WriteFileAtomically(const std::string& strPath, std::string_view svData,
                                    ExistingFile existing = ExistingFile::Replace);

} // namespace nivlor
