/*
 * Lists a folder through opendir and readdir; the handle closes itself on every way out.
 */
#include "platform/files/folder_names.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>

namespace nivlor {

int ReadFolderNames(const std::string& strFolder, std::size_t nMax,
                    std::vector<std::string>& astrNames) {
    astrNames.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(strFolder.c_str()), &closedir);
    if (!folder)
        return errno;
    while (astrNames.size() < nMax) {
        // readdir returns null both at the end and on failure; only errno, cleared before each
        // call, tells them apart.
        errno = 0;
        const dirent* pEntry = readdir(folder.get());
        if (!pEntry)
            return errno;
        if (std::strcmp(pEntry->d_name, ".") != 0 && std::strcmp(pEntry->d_name, "..") != 0)
            astrNames.emplace_back(pEntry->d_name);
    }
    return 0;
}

} // namespace nivlor
