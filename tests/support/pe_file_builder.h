// Small Windows program files (PE32 images) for tests: headers, and when
// asked a resource section holding one version resource.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nivlor::test {

using PeBytes = std::vector<std::uint8_t>;

// The key is eight hex digits, language then code page: 040904E4 is language 0x0409 with code page
// 0x04E4 (1252).
struct VersionStringTable {
    std::string m_strKey; // "040904E4"
    std::vector<std::pair<std::string, std::string>> m_aStrings;
};

struct VersionResourceContents {
    std::vector<VersionStringTable> m_aTables;
    // Language and code page pairs; no VarFileInfo block when empty.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> m_aTranslations;
};

namespace detail {

// Overwrites two bytes in place, low byte first, so both must already exist; 0x14C becomes 4C 01.
// Higher bits of nValue are dropped.
inline void Put16(PeBytes& ab, std::size_t nAt, std::uint32_t nValue) {
    ab[nAt] = static_cast<std::uint8_t>(nValue);
    ab[nAt + 1] = static_cast<std::uint8_t>(nValue >> 8);
}

inline void Put32(PeBytes& ab, std::size_t nAt, std::uint32_t nValue) {
    Put16(ab, nAt, nValue & 0xFFFF);
    Put16(ab, nAt + 2, nValue >> 16);
}

inline void Append16(PeBytes& ab, std::uint32_t nValue) {
    ab.resize(ab.size() + 2);
    Put16(ab, ab.size() - 2, nValue);
}

// Alignment counts from the start of this buffer, so a finished block keeps its inner alignment
// only when it is placed at a multiple of four.
inline void Pad4(PeBytes& ab) {
    while (ab.size() % 4)
        ab.push_back(0);
}

// One version block: wLength, wValueLength, wType, the key (ASCII as
// UTF-16, zero-ended), the value and the children, each on a 32-bit boundary.
inline PeBytes Block(const std::string& strKey, bool bText, const PeBytes& abValue,
                     std::uint32_t nValueLength, const std::vector<PeBytes>& aChildren) {
    // Room for the three header words, filled in last because the total length is known only then.
    PeBytes ab(6, 0);
    for (char ch : strKey)
        Append16(ab, static_cast<unsigned char>(ch));
    Append16(ab, 0);
    Pad4(ab);
    ab.insert(ab.end(), abValue.begin(), abValue.end());
    for (const PeBytes& child : aChildren) {
        // Padding goes before a child, so it counts in the parent's length but not in that of the
        // child before it.
        Pad4(ab);
        ab.insert(ab.end(), child.begin(), child.end());
    }
    Put16(ab, 0, static_cast<std::uint32_t>(ab.size()));
    // Counted by the caller: 16-bit characters for text, bytes for binary values.
    Put16(ab, 2, nValueLength);
    Put16(ab, 4, bText ? 1 : 0);
    return ab;
}

// The value length includes the closing zero: "abc" gives 4, though the value takes 8 bytes.
inline PeBytes TextBlock(const std::string& strKey, const std::string& strValue) {
    PeBytes abValue;
    for (char ch : strValue)
        Append16(abValue, static_cast<unsigned char>(ch));
    Append16(abValue, 0);
    return Block(strKey, true, abValue, static_cast<std::uint32_t>(strValue.size() + 1), {});
}

} // namespace detail

// Built from the innermost blocks outwards, since each block's length covers its finished
// children. StringFileInfo is written even when there are no tables.
inline PeBytes VersionResource(const VersionResourceContents& contents) {
    using namespace detail;
    std::vector<PeBytes> aTables;
    for (const VersionStringTable& table : contents.m_aTables) {
        std::vector<PeBytes> aStrings;
        for (const auto& [strName, strValue] : table.m_aStrings)
            aStrings.push_back(TextBlock(strName, strValue));
        aTables.push_back(Block(table.m_strKey, true, {}, 0, aStrings));
    }
    std::vector<PeBytes> aChildren = {Block("StringFileInfo", true, {}, 0, aTables)};
    if (!contents.m_aTranslations.empty()) {
        PeBytes abTranslations;
        for (const auto& [nLanguage, nCodePage] : contents.m_aTranslations) {
            Append16(abTranslations, nLanguage);
            Append16(abTranslations, nCodePage);
        }
        // A binary value, so its length is in bytes: one pair gives 4.
        const auto cbValue = static_cast<std::uint32_t>(abTranslations.size());
        aChildren.push_back(Block("VarFileInfo", true, {}, 0,
                                  {Block("Translation", false, abTranslations, cbValue, {})}));
    }
    // VS_FIXEDFILEINFO: its signature, the rest left zero.
    PeBytes abFixed(52, 0);
    Put32(abFixed, 0, 0xFEEF04BD);
    return Block("VS_VERSION_INFO", false, abFixed, 52, aChildren);
}

// A PE32 image expecting Windows nMajor.nMinor, with the version resource
// when one is given.
inline PeBytes PeImage(const PeBytes* pVersionResource, std::uint16_t nMajor = 4,
                       std::uint16_t nMinor = 0) {
    using namespace detail;
    constexpr std::size_t kPeHeader = 0x40;
    // The optional header follows the 4-byte signature and the 20-byte file header, at 0x58; the
    // section table then starts at 0x138, and its one 40-byte entry ends before the raw data at
    // 0x200.
    constexpr std::size_t kOptional = kPeHeader + 24;
    constexpr std::size_t kOptionalSize = 224;
    constexpr std::size_t kSections = kOptional + kOptionalSize;
    constexpr std::size_t kRawData = 0x200;
    constexpr std::uint32_t kSectionRva = 0x1000;
    PeBytes ab(kRawData, 0);
    ab[0] = 'M';
    ab[1] = 'Z';
    Put32(ab, 0x3C, kPeHeader);
    Put32(ab, kPeHeader, 0x00004550);
    Put16(ab, kPeHeader + 4, 0x14C);
    // Without a resource the image has no sections and ends after its headers.
    Put16(ab, kPeHeader + 6, pVersionResource ? 1 : 0);
    Put16(ab, kPeHeader + 20, kOptionalSize);
    Put16(ab, kPeHeader + 22, 0x0102);
    Put16(ab, kOptional, 0x10B);
    // The subsystem version, which states the Windows version the program expects.
    Put16(ab, kOptional + 48, nMajor);
    Put16(ab, kOptional + 50, nMinor);
    Put32(ab, kOptional + 92, 16);
    if (!pVersionResource)
        return ab;

    // Type 16 (RT_VERSION), name 1, language 0x409, then the data entry and
    // the resource: directories at 0, 24 and 48, the entry at 72, data at 88.
    PeBytes abSection(88, 0);
    // The high bit marks an offset to another directory; the language entry lacks it and so leads
    // to the data entry.
    const std::uint32_t aEntries[3][2] = {
        {16, 0x80000000u | 24}, {1, 0x80000000u | 48}, {0x409, 72}};
    for (std::size_t nLevel = 0; nLevel < 3; ++nLevel) {
        // Each level is a 16-byte directory header, whose last word counts the entries with
        // numeric ids, and one 8-byte entry.
        Put16(abSection, nLevel * 24 + 14, 1);
        Put32(abSection, nLevel * 24 + 16, aEntries[nLevel][0]);
        Put32(abSection, nLevel * 24 + 20, aEntries[nLevel][1]);
    }
    // The data entry takes an address in the loaded image, not an offset in the section like the
    // directories: 0x1000 + 88 = 0x1058.
    Put32(abSection, 72, kSectionRva + 88);
    Put32(abSection, 76, static_cast<std::uint32_t>(pVersionResource->size()));
    abSection.insert(abSection.end(), pVersionResource->begin(), pVersionResource->end());
    Pad4(abSection);

    const auto cbSection = static_cast<std::uint32_t>(abSection.size());
    // Data directory 2 is the resource table; each directory is an address and a size, 8 bytes
    // together.
    Put32(ab, kOptional + 96 + 2 * 8, kSectionRva);
    Put32(ab, kOptional + 96 + 2 * 8 + 4, cbSection);
    const char szName[] = ".rsrc";
    // Copies the five letters only; the rest of the 8-byte name field is already zero.
    std::copy(szName, szName + 5, ab.begin() + kSections);
    Put32(ab, kSections + 8, cbSection);
    Put32(ab, kSections + 12, kSectionRva);
    Put32(ab, kSections + 16, cbSection);
    Put32(ab, kSections + 20, kRawData);
    // The headers fill exactly kRawData bytes, so the appended section lands at the file offset
    // its table entry gives.
    ab.insert(ab.end(), abSection.begin(), abSection.end());
    return ab;
}

} // namespace nivlor::test
