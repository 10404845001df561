/*
 * Fills four description strings from a Windows program's version resource or, for a file that
 * ReadPeImage does not accept, from the package owning it. Calling FindPackagesOf first is
 * optional, as ReadInfo asks the same database itself.
 */
#include "platform/win32/version_info.h"

#include "platform/win32/pe_image.h"

namespace nivlor {

COXVersionInfo::COXVersionInfo(std::string strDpkgFolder) : m_packages(std::move(strDpkgFolder)) {}

void COXVersionInfo::FindPackagesOf(const std::vector<std::string>& astrFileNames) {
    m_packages.FindOwners(astrFileNames);
}

bool COXVersionInfo::ReadInfo(const std::string& strFileName) {
    // Cleared first, so a failed read cannot leave the previous file's values behind.
    m_strFileDescription.clear();
    m_strProductVersion.clear();
    m_strCompanyName.clear();
    m_strProductName.clear();

    PeImageInfo image;
    if (ReadPeImage(strFileName, image)) {
        // A Windows image without the resource ends here; the package database is not asked about
        // it.
        if (!image.m_bHasVersionResource)
            return false;
        m_strFileDescription = image.GetString("FileDescription");
        m_strProductVersion = image.GetString("ProductVersion");
        m_strCompanyName = image.GetString("CompanyName");
        m_strProductName = image.GetString("ProductName");
        return true;
    }
    DpkgPackage package;
    if (!m_packages.FindOwner(strFileName, package))
        return false;
    m_strFileDescription = package.m_strDescription;
    m_strProductVersion = package.m_strVersion;
    m_strCompanyName = package.m_strMaintainer;
    m_strProductName = package.m_strName;
    return true;
}

} // namespace nivlor
