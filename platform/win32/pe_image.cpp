/*
 * Takes the subsystem version and the version strings out of a PE image through a read function,
 * so that only the headers, the section table and the resource parts it needs are fetched.
 * ParsePeImage checks the headers, fills the section list of a CImage and passes it to
 * ReadVersionResource, which follows the resource directories down to the raw bytes.
 * ParseVersionResource then walks those bytes as nested blocks and adds the strings to the result.
 * The section list must be filled before ReadAt is used, since addresses are mapped through it.
 * ReadPeImage supplies the read function for a file on disk.
 */
#include "platform/win32/pe_image.h"

#include "platform/text/byte_reader.h"
#include "platform/text/utf16_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace nivlor {

namespace {

constexpr std::uint32_t kPeSignature = 0x00004550; // "PE\0\0"
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000;
constexpr std::uint16_t kMaxSections = 96;
// A version resource's length is a 16-bit count; a larger claim is not one.
constexpr std::uint32_t kMaxResourceSize = 0x10000;
constexpr const char* kDefaultTranslation = "040904E4";

struct Section {
    std::uint32_t m_nVirtualAddress;
    std::uint32_t m_nRawSize;
    std::uint32_t m_nRawOffset;
};

class CImage {
public:
    // Keeps a reference to the function, which must therefore outlive the image.
    explicit CImage(const PeByteReader& fnRead) : m_fnRead(fnRead) {}

    bool Read(std::uint64_t nOffset, std::size_t cbCount, BYTE* pbBuffer) const {
        return m_fnRead(nOffset, cbCount, pbBuffer);
    }

    // The file offset of an address of the loaded image, inside a section's raw data.
    bool OffsetOf(std::uint32_t nRva, std::uint64_t& nOffset) const {
        for (const Section& section : m_aSections) {
            // The subtraction runs only when nRva is not below the section's start, so it cannot
            // wrap, and comparing the distance avoids a sum of start and size that could overflow.
            // With a start of 0x1000, a raw size of 0x200 and a raw offset of 0x400, address
            // 0x1010 gives offset 0x410, while 0x1200 is outside. If sections overlap, the first
            // in the table wins.
            if (nRva >= section.m_nVirtualAddress &&
                nRva - section.m_nVirtualAddress < section.m_nRawSize) {
                nOffset = std::uint64_t{section.m_nRawOffset} + (nRva - section.m_nVirtualAddress);
                return true;
            }
        }
        return false;
    }

    // Only the start address is mapped; refusing a length the image does not hold is left to the
    // read function.
    bool ReadAt(std::uint32_t nRva, std::size_t cbCount, BYTE* pbBuffer) const {
        std::uint64_t nOffset = 0;
        return OffsetOf(nRva, nOffset) && Read(nOffset, cbCount, pbBuffer);
    }

    std::vector<Section> m_aSections;

private:
    const PeByteReader& m_fnRead;
};

// One entry of a resource directory: its name or id, and where it leads
// (a subdirectory or a data entry, as an offset in the resource section).
struct ResourceEntry {
    std::uint32_t m_nName;
    std::uint32_t m_nTarget;
};

bool ReadDirectory(const CImage& image, std::uint32_t nResourceRva, std::uint32_t nOffset,
                   std::vector<ResourceEntry>& aEntries) {
    BYTE abHeader[16];
    // Offsets count from the start of the resource section. The first test keeps their sum with
    // its address from wrapping round to a low address.
    if (nOffset > UINT32_MAX - nResourceRva || !image.ReadAt(nResourceRva + nOffset, 16, abHeader))
        return false;
    // Named entries, then entries by id.
    CByteReader header(abHeader);
    // Added as 32-bit numbers: two 16-bit counts make at most 131070 entries, which bounds the
    // buffer below at 1048560 bytes.
    const std::uint32_t nEntries = std::uint32_t{header.Le16At(12)} + header.Le16At(14);
    std::vector<BYTE> abEntries(std::size_t{nEntries} * 8);
    if (nEntries > 0 &&
        !image.ReadAt(nResourceRva + nOffset + 16, abEntries.size(), abEntries.data()))
        return false;
    // The old entries go only after both reads have succeeded, so a failed call leaves the list as
    // it was.
    aEntries.clear();
    CByteReader entries(abEntries);
    for (std::uint32_t nEntry = 0; nEntry < nEntries; ++nEntry) {
        // Le32 moves the reader on, so the name has to be taken before the target.
        const std::uint32_t nName = entries.Le32();
        aEntries.push_back({nName, entries.Le32()});
    }
    return true;
}

// The bytes of the first version resource (first name, first language).
bool ReadVersionResource(const CImage& image, std::uint32_t nResourceRva,
                         std::vector<BYTE>& abResource) {
    std::vector<ResourceEntry> aEntries;
    if (!ReadDirectory(image, nResourceRva, 0, aEntries))
        return false;
    // The top directory is sorted by resource type. A named entry has the high bit set in its name
    // field, so it cannot be mistaken for the id 16.
    auto itType = std::find_if(aEntries.begin(), aEntries.end(), [](const ResourceEntry& entry) {
        return entry.m_nName == kRtVersion;
    });
    if (itType == aEntries.end() || !(itType->m_nTarget & kSubdirectoryBit))
        return false;
    // Name, then language: the first of each.
    std::uint32_t nTarget = itType->m_nTarget;
    // Each pass goes from a subdirectory to its first entry. The high bit of a target marks a
    // subdirectory and the rest is its offset, so 0x80000030 leads to the directory at 0x30.
    // nTarget is a copy because ReadDirectory refills aEntries, which leaves itType invalid.
    for (int nLevel = 0; nLevel < 2; ++nLevel) {
        if (!(nTarget & kSubdirectoryBit) ||
            !ReadDirectory(image, nResourceRva, nTarget & ~kSubdirectoryBit, aEntries) ||
            aEntries.empty())
            return false;
        nTarget = aEntries.front().m_nTarget;
    }
    // After the language level the target has to be a data entry; a further subdirectory is
    // refused.
    if (nTarget & kSubdirectoryBit)
        return false;
    BYTE abDataEntry[16];
    if (nTarget > UINT32_MAX - nResourceRva ||
        !image.ReadAt(nResourceRva + nTarget, sizeof abDataEntry, abDataEntry))
        return false;
    CByteReader dataEntry(abDataEntry);
    // Unlike the directory offsets, this is an address of the loaded image, so nResourceRva is not
    // added to it.
    const std::uint32_t nDataRva = dataEntry.Le32();
    const std::uint32_t cbData = dataEntry.Le32();
    // Checked before the resize, so that a false size cannot claim a large block of memory.
    if (cbData == 0 || cbData > kMaxResourceSize)
        return false;
    abResource.resize(cbData);
    return image.ReadAt(nDataRva, cbData, abResource.data());
}

// One node of a version resource: wLength, wValueLength, wType, a
// zero-ended UTF-16 key, the value and the children, each part starting on
// a 32-bit boundary.
struct VersionBlock {
    std::u16string m_strKey;
    // These offsets count from the start of the whole resource, not of the block. ReadBlock keeps
    // m_nValue + m_cbValue <= m_nChildren <= m_nEnd, and BytesBetween relies on that when it
    // subtracts.
    std::size_t m_nValue = 0;
    std::size_t m_cbValue = 0;
    std::size_t m_nChildren = 0;
    std::size_t m_nEnd = 0;
};

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::size_t Align4(std::size_t nOffset) {
    return (nOffset + 3) & ~std::size_t{3};
}

// The bytes of abData from nAt up to nEnd.
CByteReader BytesBetween(const std::vector<BYTE>& abData, std::size_t nAt, std::size_t nEnd) {
    return CByteReader(std::span(abData).subspan(nAt, nEnd - nAt));
}

// Reads the block at nAt, which must end by nLimit (nAt <= nLimit <= its size).
bool ReadBlock(const std::vector<BYTE>& abData, std::size_t nAt, std::size_t nLimit,
               VersionBlock& block) {
    CByteReader header = BytesBetween(abData, nAt, nLimit);
    const std::size_t cbBlock = header.Le16();
    const std::size_t nValueLength = header.Le16();
    const bool bText = header.Le16() == 1;
    // The length includes the 6 bytes of the three header fields, so a smaller one is no block.
    // The lower limit also makes ForEachChild move forward at each step; a length of 0 would keep
    // it at the same place.
    if (header.Failed() || cbBlock < 6 || nAt + cbBlock > nLimit)
        return false;
    block.m_nEnd = nAt + cbBlock;
    block.m_strKey.clear();
    // The key is read within the block only, so one without a closing zero fails instead of
    // running into the next block.
    CByteReader key = BytesBetween(abData, nAt + 6, block.m_nEnd);
    for (;;) {
        const char16_t ch = static_cast<char16_t>(key.Le16());
        if (key.Failed())
            return false;
        if (ch == 0)
            break;
        block.m_strKey.push_back(ch);
    }
    // key.Offset() includes the closing zero. For a block at 0 with the key "VarFileInfo", 6 + 24
    // = 30 is rounded up to 32. A block may end before that padding, hence the cut at m_nEnd.
    block.m_nValue = std::min(Align4(nAt + 6 + key.Offset()), block.m_nEnd);
    // A text value's length counts characters; some writers count bytes, so
    // it is cut at the block's end either way.
    block.m_cbValue =
        std::min(bText ? nValueLength * 2 : nValueLength, block.m_nEnd - block.m_nValue);
    block.m_nChildren = std::min(Align4(block.m_nValue + block.m_cbValue), block.m_nEnd);
    return true;
}

// Calls fnChild for each child of the block, in order.
template <typename Handler>
void ForEachChild(const std::vector<BYTE>& abData, const VersionBlock& parent, Handler fnChild) {
    std::size_t nAt = parent.m_nChildren;
    VersionBlock child;
    // A child that cannot be read ends the walk quietly, and the children before it have already
    // been handed on. The same VersionBlock is refilled for each child, so a handler must not keep
    // a reference to it.
    while (nAt < parent.m_nEnd && ReadBlock(abData, nAt, parent.m_nEnd, child)) {
        fnChild(child);
        // The length of a block leaves out the padding after it. Rounding may step past the
        // parent's end, which the loop condition catches.
        nAt = Align4(child.m_nEnd);
    }
}

bool SameKey(const std::u16string& strKey, const std::string& strName) {
    return strKey.size() == strName.size() &&
           std::equal(strKey.begin(), strKey.end(), strName.begin(), [](char16_t a, char b) {
               // The range test comes before the cast, which would cut U+0141 down to 0x41 and let
               // it match "A". Letter case is ignored for ASCII, and a key with other characters
               // matches nothing.
               return a < 128 && std::toupper(static_cast<unsigned char>(a)) ==
                                     std::toupper(static_cast<unsigned char>(b));
           });
}

// The bytes of the block's value.
CByteReader ValueOf(const std::vector<BYTE>& abData, const VersionBlock& block) {
    return BytesBetween(abData, block.m_nValue, block.m_nValue + block.m_cbValue);
}

// A text value up to its first zero.
std::u16string TextValue(const std::vector<BYTE>& abData, const VersionBlock& block) {
    std::u16string strValue;
    CByteReader value = ValueOf(abData, block);
    // A value without a closing zero is taken whole, and an odd last byte is left out.
    while (value.Remaining() >= 2) {
        const char16_t ch = static_cast<char16_t>(value.Le16());
        if (ch == 0)
            break;
        strValue.push_back(ch);
    }
    return strValue;
}

void ParseVersionResource(const std::vector<BYTE>& abData, PeImageInfo& info) {
    VersionBlock root;
    // The root key is what tells a version resource from other data. Past this point the resource
    // counts as present, even if no strings are found in it.
    if (!ReadBlock(abData, 0, abData.size(), root) || !SameKey(root.m_strKey, "VS_VERSION_INFO"))
        return;
    info.m_bHasVersionResource = true;

    std::string strTable = kDefaultTranslation;
    // The translation gets a pass of its own, because its block may come after the string tables
    // that it selects from.
    ForEachChild(abData, root, [&](const VersionBlock& fileInfo) {
        if (!SameKey(fileInfo.m_strKey, "VarFileInfo"))
            return;
        ForEachChild(abData, fileInfo, [&](const VersionBlock& var) {
            // The default also serves as the mark that no translation has been taken yet, so a
            // later entry does not replace one that differs from it. Four bytes are needed for one
            // language and code page pair.
            if (SameKey(var.m_strKey, "Translation") && var.m_cbValue >= 4 &&
                strTable == kDefaultTranslation) {
                // Language, then code page.
                CByteReader translation = ValueOf(abData, var);
                char szKey[9];
                // Language 0x0409 with code page 0x04B0 gives "040904B0". Two 16-bit numbers make
                // exactly eight digits, which fill szKey together with the closing zero.
                std::snprintf(szKey, sizeof szKey, "%04X%04X", translation.Le16At(0),
                              translation.Le16At(2));
                strTable = szKey;
            }
        });
    });

    bool bTableFound = false;
    ForEachChild(abData, root, [&](const VersionBlock& fileInfo) {
        if (!SameKey(fileInfo.m_strKey, "StringFileInfo"))
            return;
        ForEachChild(abData, fileInfo, [&](const VersionBlock& table) {
            // Only the first table with the wanted key is read. If none has it, the string list
            // stays empty; no other table stands in.
            if (bTableFound || !SameKey(table.m_strKey, strTable))
                return;
            bTableFound = true;
            ForEachChild(abData, table, [&](const VersionBlock& string) {
                info.m_aStrings.emplace_back(Utf16ToUtf8(string.m_strKey),
                                             Utf16ToUtf8(TextValue(abData, string)));
            });
        });
    });
}

} // namespace

std::string PeImageInfo::GetString(const std::string& strName) const {
    // Names are compared with case, unlike the block keys, and the first of several equal names
    // wins. A string stored empty looks the same as a missing one.
    for (const auto& [strKey, strValue] : m_aStrings)
        if (strKey == strName)
            return strValue;
    return "";
}

bool ParsePeImage(const PeByteReader& fnRead, PeImageInfo& info) {
    info = PeImageInfo{};
    CImage image(fnRead);
    BYTE abDos[64];
    CByteReader dos(abDos);
    if (!image.Read(0, sizeof abDos, abDos) || dos.U8At(0) != 'M' || dos.U8At(1) != 'Z')
        return false;
    // The DOS header keeps the file offset of the PE header at 0x3C.
    const std::uint32_t nPeHeader = dos.Le32At(0x3C);
    BYTE abFileHeader[24];
    CByteReader fileHeader(abFileHeader);
    // These 24 bytes are the 4-byte signature and the 20-byte file header, which holds the section
    // count and the size of the optional header.
    if (!image.Read(nPeHeader, sizeof abFileHeader, abFileHeader) ||
        fileHeader.Le32At(0) != kPeSignature)
        return false;
    const std::uint16_t nSections = fileHeader.Le16At(6);
    const std::uint16_t cbOptionalHeader = fileHeader.Le16At(20);
    std::vector<BYTE> abOptional(cbOptionalHeader);
    if (cbOptionalHeader < 2 ||
        !image.Read(std::uint64_t{nPeHeader} + 24, cbOptionalHeader, abOptional.data()))
        return false;
    CByteReader optional(abOptional);
    const std::uint16_t nMagic = optional.Le16At(0);
    if (nMagic != kMagicPe32 && nMagic != kMagicPe32Plus)
        return false;
    // Both forms agree up to the subsystem version; their data directories
    // start at 96 and 112.
    if (cbOptionalHeader >= 52)
        info.m_dwSubsystemVersion =
            static_cast<DWORD>(optional.Le16At(48)) << 16 | optional.Le16At(50);
    const std::size_t nDirectoryCountAt = nMagic == kMagicPe32 ? 92 : 108;
    std::uint32_t nResourceRva = 0;
    if (cbOptionalHeader >= nDirectoryCountAt + 4 &&
        optional.Le32At(nDirectoryCountAt) > kResourceDirectory) {
        // Directory entries are 8 bytes each and follow the count, so the resource entry is at 92
        // + 4 + 16 = 112 in PE32 and at 128 in PE32+. The header's stated size must reach past the
        // entry before it is read.
        const std::size_t nEntryAt = nDirectoryCountAt + 4 + kResourceDirectory * 8;
        if (cbOptionalHeader >= nEntryAt + 8)
            nResourceRva = optional.Le32At(nEntryAt);
    }

    const std::uint16_t nKeptSections = std::min(nSections, kMaxSections);
    std::vector<BYTE> abSections(std::size_t{nKeptSections} * 40);
    // The section table follows the optional header. By now the bytes have proved to be an image,
    // so a failed read here still returns true, with the subsystem version kept and no strings.
    if (nKeptSections > 0 && !image.Read(std::uint64_t{nPeHeader} + 24 + cbOptionalHeader,
                                         abSections.size(), abSections.data()))
        return true;
    // VirtualAddress, SizeOfRawData and PointerToRawData of each 40-byte header.
    CByteReader sections(abSections);
    for (std::size_t nAt = 0; nAt < abSections.size(); nAt += 40)
        image.m_aSections.push_back(
            {sections.Le32At(nAt + 12), sections.Le32At(nAt + 16), sections.Le32At(nAt + 20)});
    std::vector<BYTE> abResource;
    if (nResourceRva != 0 && ReadVersionResource(image, nResourceRva, abResource))
        ParseVersionResource(abResource, info);
    return true;
}

bool ReadPeImage(const std::string& strPath, PeImageInfo& info) {
    info = PeImageInfo{};
    const int nFile = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFile < 0)
        return false;
    PeByteReader fnRead = [nFile](std::uint64_t nOffset, std::size_t cbCount, BYTE* pbBuffer) {
        std::size_t cbDone = 0;
        while (cbDone < cbCount) {
            // pread may deliver less than asked, so the loop goes on until the count is complete.
            // End of file and errors both count as failure, as PeByteReader requires.
            ssize_t cbRead = pread(nFile, pbBuffer + cbDone, cbCount - cbDone,
                                   static_cast<off_t>(nOffset + cbDone));
            if (cbRead <= 0)
                return false;
            cbDone += static_cast<std::size_t>(cbRead);
        }
        return true;
    };
    const bool bImage = ParsePeImage(fnRead, info);
    close(nFile);
    return bImage;
}

} // namespace nivlor
