/*
 * Loads signature records into a fixed table and tests files against them. Load fills the table
 * and closes it with an end marker, Matches walks it up to that marker, and CompareAt reads the
 * bytes at each offset straight from the file. Before any Load the table holds only end markers,
 * so nothing matches.
 */
#include "disinfect/signature_file.h"

#include "platform/files/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace nivlor {

namespace {

// The count and as many records as the table takes; the rest is never read.
constexpr std::size_t kMaxFileStart = kCountSize + CSignatureFile::kMaxRecords * kRecordSize;

} // namespace

// Every entry starts as the end marker.
CSignatureFile::CSignatureFile(IPrompts& prompts) : m_prompts(prompts) {}

int CSignatureFile::Load(const std::string& strFileName) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(strFileName.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        m_prompts.MessageBox("Error opening signature file: " + strFileName, "Error",
                             MessageButtons::Ok, MessageIcon::Stop);
        return 0;
    }
    // At most 4 + 49 * 24 = 1180 bytes are read; the text is then cut to what the file gave, so
    // the parser sees its true length.
    std::string strStart(kMaxFileStart, '\0');
    strStart.resize(std::fread(strStart.data(), 1, strStart.size(), file.get()));
    SignatureFileContents contents;
    if (!ParseSignatureFile(strStart, kMaxRecords, contents))
        return 0;
    std::copy(contents.m_aRecords.begin(), contents.m_aRecords.end(), m_aTable.begin());
    // Ends the new table, so records left from a longer earlier load are not reached. At most 49
    // records are taken, so the index is at most 49, the last entry.
    m_aTable[contents.m_aRecords.size()] = SignatureRecord{};
    return static_cast<int>(contents.m_aRecords.size());
}

bool CSignatureFile::Matches(const std::string& strFileName, std::int32_t nKind) const {
    for (const SignatureRecord& record : m_aTable) {
        if (record.m_nKind == kKindEndMarker)
            return false;
        // The second pattern is read only when the first one matched.
        if (record.m_nKind == nKind &&
            CompareAt(strFileName, record.m_nFirstOffset, record.m_abFirstPattern) &&
            CompareAt(strFileName, record.m_nSecondOffset, record.m_abSecondPattern))
            return true;
    }
    return false;
}

bool CSignatureFile::CompareAt(const std::string& strFileName, std::int32_t nOffset,
                               const SignaturePattern& abPattern) {
    if (nOffset < 0)
        return false;
    // Without O_NONBLOCK a FIFO that no one writes would hold the caller for good.
    CFileDescriptor file(open(strFileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    // The type is checked on the open descriptor, so it is that of the very file read below.
    if (!file.IsOpen() || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    SignaturePattern abRead{};
    ssize_t nRead;
    do
        nRead = pread(file.Get(), abRead.data(), abRead.size(), nOffset);
    while (nRead < 0 && errno == EINTR);
    // A pattern must lie wholly inside the file: at offset 97 of a 100-byte file only three bytes
    // come back, and that is no match.
    return nRead == static_cast<ssize_t>(abRead.size()) && abRead == abPattern;
}

} // namespace nivlor
