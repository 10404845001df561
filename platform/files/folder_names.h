// The entry names of a folder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nivlor {

// The names in strFolder, "." and ".." left out, in the order the file
// system gives them, at most nMax. Returns 0, or the errno of the failure
// (ENOENT for a folder that is not there); a listing that breaks off fails.
int ReadFolderNames(const std::string& strFolder, std::size_t nMax,
                    std::vector<std::string>& astrNames);

} // namespace nivlor
