// Applying the sections of a .reg file to the registry store, for nivlor-reg's
// import and for the default watch list laid out at a user's first start.
#pragma once

#include "platform/win32/reg_file.h"

#include <string>
#include <string_view>
#include <vector>

namespace nivlor {

// A failure's words with its number after, or the number alone.
std::string WithErrorNumber(const std::string& strWords, LONG rc);

// Creates, fills and deletes keys and values as the sections say, inside
// whatever transaction the caller holds. On a failure returns false with one
// message naming the file's line; what was applied before stays to the caller
// to roll back.
bool ApplyRegFileSections(const std::vector<RegFileSection>& aSections, std::string& strError);

// Parses a whole .reg text and applies it in one transaction: all of it or,
// with false and a message, nothing.
bool ImportRegFileText(std::string_view svFile, std::string& strError);

} // namespace nivlor
