// A sample trojan for tests of the removal: a copy of the sample program
// (sample_trojan.cpp) whose two slots hold random patterns of its own, so
// that no other process, not even another test's sample, matches its
// signature. It runs from a folder the test chooses, as a child of the test.
#pragma once

#include "disinfect/signature_format.h"
#include "support/child_process.h"
#include "support/text_file.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef NIVLOR_SAMPLE_TROJAN
#error "NIVLOR_SAMPLE_TROJAN names the built sample program"
#endif

namespace nivlor::test {

// Writes a signature file of the records.
inline bool WriteSignatureFile(const std::filesystem::path& path,
                               const std::vector<SignatureRecord>& aRecords) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string strBytes = FormatSignatureFile(aRecords);
    file.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    return static_cast<bool>(file.flush());
}

class CSampleTrojan {
public:
    // Makes the copy at path; IsMade() tells whether that worked.
    explicit CSampleTrojan(const std::filesystem::path& path) {
        std::string strProgram = ReadWholeFile(NIVLOR_SAMPLE_TROJAN);
        std::random_device random;
        for (SignaturePattern* pPattern : {&m_abFirst, &m_abSecond})
            for (std::uint8_t& byValue : *pPattern)
                byValue = static_cast<std::uint8_t>(random());
        if (!FillSlot(strProgram, "NIVLOR SAMPLE SLOT A:", m_abFirst, m_nFirstOffset) ||
            !FillSlot(strProgram, "NIVLOR SAMPLE SLOT B:", m_abSecond, m_nSecondOffset))
            return;
        {
            std::ofstream copy(path, std::ios::binary | std::ios::trunc);
            copy.write(strProgram.data(), static_cast<std::streamsize>(strProgram.size()));
            if (!copy.flush())
                return;
        }
        std::error_code error;
        std::filesystem::permissions(path, std::filesystem::perms(0755), error);
        m_path = std::filesystem::canonical(path, error);
        m_strBytes = std::move(strProgram);
        m_bMade = !error;
    }
    CSampleTrojan(const CSampleTrojan&) = delete;
    CSampleTrojan& operator=(const CSampleTrojan&) = delete;

    bool IsMade() const { return m_bMade; }
    // The canonical path, as /proc names the program file.
    const std::filesystem::path& Path() const { return m_path; }
    // The program file's bytes as made.
    const std::string& Bytes() const { return m_strBytes; }
    pid_t ProcessId() const { return m_process.ProcessId(); }

    SignatureRecord Signature(std::int32_t nKind) const {
        SignatureRecord record;
        record.m_nKind = nKind;
        record.m_abFirstPattern = m_abFirst;
        record.m_abSecondPattern = m_abSecond;
        record.m_nFirstOffset = m_nFirstOffset;
        record.m_nSecondOffset = m_nSecondOffset;
        return record;
    }

    // Runs the copy; true once /proc names it as the process's program file.
    bool Start() {
        if (!m_process.Start(m_path.string(), {m_path.string()}))
            return false;
        const std::string strExeLink = "/proc/" + std::to_string(ProcessId()) + "/exe";
        const auto deadline = std::chrono::steady_clock::now() + kChildWaitLimit;
        while (m_process.IsRunning() && std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            if (std::filesystem::read_symlink(strExeLink, error) == m_path)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    bool IsRunning() { return m_process.IsRunning(); }
    // True when it ends, within the bound, killed by nSignal.
    bool EndsBy(int nSignal) { return m_process.EndedBySignal(nSignal); }

private:
    // Writes the pattern over the five bytes after the one mark of the program.
    static bool FillSlot(std::string& strProgram, const std::string& strMark,
                         const SignaturePattern& abPattern, std::int32_t& nOffset) {
        const std::size_t nAt = strProgram.find(strMark);
        if (nAt == std::string::npos || strProgram.find(strMark, nAt + 1) != std::string::npos)
            return false;
        nOffset = static_cast<std::int32_t>(nAt + strMark.size());
        std::copy(abPattern.begin(), abPattern.end(), strProgram.begin() + nOffset);
        return true;
    }

    std::filesystem::path m_path;
    std::string m_strBytes;
    SignaturePattern m_abFirst{}, m_abSecond{};
    std::int32_t m_nFirstOffset = 0, m_nSecondOffset = 0;
    bool m_bMade = false;
    CChildProcess m_process;
};

} // namespace nivlor::test
