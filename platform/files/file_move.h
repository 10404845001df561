// Moving a file to a new name without ever replacing a file that has that
// name, also from one file system to another.
#pragma once

#include <string>

namespace nivlor {

// Moves strFrom to strTo. Returns 0, or the errno of the failure: EEXIST when
// something already has the name strTo (it stays as it is). Across file
// systems the file is copied (mode kept, flushed) and the original removed;
// when the original cannot be removed the copy goes again and the move fails.
int MoveFileWithoutReplacing(const std::string& strFrom, const std::string& strTo);

} // namespace nivlor
