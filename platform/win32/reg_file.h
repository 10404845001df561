// .reg files, the text form of keys and values that regedit reads and writes.
//
// Reading accepts REGEDIT4 and "Windows Registry Editor Version 5.00" files,
// as UTF-16LE with a byte-order mark (turned into UTF-8) or as plain bytes.
// Writing makes REGEDIT4 text with LF line ends: its strings are the bytes of
// the store unchanged, so an export imports back byte for byte.
#pragma once

#include "platform/win32/registry_key.h"

#include <string>
#include <string_view>
#include <vector>

namespace nivlor {

struct RegFileValue {
    RegValue m_value;
    bool m_bDelete = false; // "name"=-
    int m_nLine = 0;
};

struct RegFileSection {
    RegKeyName m_key;
    bool m_bDelete = false; // [-KEY]
    std::vector<RegFileValue> m_aValues;
    int m_nLine = 0;
};

// Parses a whole file. On a fault returns false with one message naming the
// line, e.g. "line 7: expected '=' after value name", and no sections.
bool ParseRegFile(std::string_view svFile, std::vector<RegFileSection>& aSections,
                  std::string& strError);

// The REGEDIT4 text of the sections; false with a message for a name that
// no .reg line can hold (one with a line break).
bool FormatRegFile(const std::vector<RegFileSection>& aSections, std::string& strFile,
                   std::string& strError);

} // namespace nivlor
