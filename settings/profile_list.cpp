#include "settings/profile_list.h"

#include "platform/win32/registry.h"
#include "settings/profile.h"

#include <algorithm>
#include <utility>

namespace nivlor {
namespace {

const std::string kEmptyEntry;

} // namespace

CProfileList::CProfileList(std::string strSection, std::string strKeyFormat, int nSize)
    : m_strSection(std::move(strSection)), m_strKeyFormat(std::move(strKeyFormat)),
      m_astrEntries(static_cast<size_t>(std::max(nSize, 0))) {}

// The format is expanded here rather than handed to printf, so no text can
// make a formatting call read arguments that are not there.
std::string CProfileList::GetKeyName(int nIndex) const {
    std::string strKey;
    strKey.reserve(m_strKeyFormat.size() + 4);
    for (size_t i = 0; i < m_strKeyFormat.size(); ++i) {
        const char c = m_strKeyFormat[i];
        if (c == '%' && i + 1 < m_strKeyFormat.size()) {
            if (m_strKeyFormat[i + 1] == 'd') {
                strKey += std::to_string(nIndex + 1);
                ++i;
                continue;
            }
            if (m_strKeyFormat[i + 1] == '%') {
                strKey += '%';
                ++i;
                continue;
            }
        }
        strKey += c;
    }
    return strKey;
}

void CProfileList::Load() {
    for (int i = 0; i < GetSize(); ++i)
        m_astrEntries[i] = GetProfileString(m_strSection.c_str(), GetKeyName(i).c_str(), "");
}

bool CProfileList::Store() const {
    // Within a transaction a failed write rolls the deletion back with it, so
    // the old list survives instead of a part of the new one. A caller's own
    // transaction already in progress takes these writes instead.
    const bool bOwnTransaction = RegBeginTransaction() == ERROR_SUCCESS;
    bool bStored = WriteProfileString(m_strSection.c_str(), nullptr, nullptr);
    for (int i = 0; bStored && i < GetSize(); ++i) {
        if (!m_astrEntries[i].empty())
            bStored = WriteProfileString(m_strSection.c_str(), GetKeyName(i).c_str(),
                                         m_astrEntries[i].c_str());
    }
    if (bOwnTransaction) {
        if (bStored)
            bStored = RegCommitTransaction() == ERROR_SUCCESS;
        else
            RegRollbackTransaction();
    }
    return bStored;
}

void CProfileList::Add(const std::string& strText) {
    if (strText.empty() || m_astrEntries.empty())
        return;
    const int nSize = GetSize();
    // Only entries 0 to size-2 are searched: a copy in the last entry drops off anyway.
    int nFrom = nSize - 1;
    for (int i = 0; i < nSize - 1; ++i) {
        if (m_astrEntries[i] == strText) {
            nFrom = i;
            break;
        }
    }
    std::rotate(m_astrEntries.begin(), m_astrEntries.begin() + nFrom,
                m_astrEntries.begin() + nFrom + 1);
    m_astrEntries[0] = strText;
}

void CProfileList::Remove(int nIndex) {
    if (nIndex < 0 || nIndex >= GetSize())
        return;
    m_astrEntries.erase(m_astrEntries.begin() + nIndex);
    m_astrEntries.emplace_back();
}

void CProfileList::Clear() {
    for (std::string& strEntry : m_astrEntries)
        strEntry.clear();
}

const std::string& CProfileList::GetAt(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetSize())
        return kEmptyEntry;
    return m_astrEntries[nIndex];
}

void CProfileList::SetAt(int nIndex, const std::string& strText) {
    if (nIndex >= 0 && nIndex < GetSize())
        m_astrEntries[nIndex] = strText;
}

} // namespace nivlor
