// The version information of a program file, as the Process tab shows it:
// a Windows program's version resource ("FileDescription",
// "ProductVersion", "CompanyName", "ProductName"), or for any other program
// the Debian package that installed it (its description, version,
// maintainer and name in those places).
#pragma once

#include "platform/services/dpkg_database.h"

#include <string>
#include <vector>

namespace nivlor {

class COXVersionInfo {
public:
    // The package database of strDpkgFolder answers for programs that are
    // not Windows programs.
    explicit COXVersionInfo(std::string strDpkgFolder = "/var/lib/dpkg");

    // Looks up the packages of all these files at once, ahead of ReadInfo
    // for each of them: the package database's file lists are then read
    // once for all.
    void FindPackagesOf(const std::vector<std::string>& astrFileNames);
    // False when the file has no version information; the values are then empty.
    bool ReadInfo(const std::string& strFileName);

    const std::string& GetFileDescription() const { return m_strFileDescription; }
    const std::string& GetProductVersion() const { return m_strProductVersion; }
    const std::string& GetCompanyName() const { return m_strCompanyName; }
    const std::string& GetProductName() const { return m_strProductName; }

private:
    CDpkgDatabase m_packages;
    std::string m_strFileDescription;
    std::string m_strProductVersion;
    std::string m_strCompanyName;
    std::string m_strProductName;
};

} // namespace nivlor
