// The network adapters the capture driver can be bound to: the subkeys of
// HKEY_LOCAL_MACHINE "System\CurrentControlSet\Services\Class\Net", each
// named with four digits and holding the adapter's "DriverDesc".
#pragma once

#include "platform/net/capture_device.h"

#include <string>
#include <vector>

namespace nivlor {

// The value of an adapter's subkey that holds its description.
inline constexpr const char* kValueDriverDesc = "DriverDesc";
// Shown after the subkey name when an adapter has no description.
inline constexpr const char* kAdapterDescriptionNotFound = "not found!";

// Replaces the list with the subkey names in registry order. When the key
// cannot be opened or its subkeys cannot be counted the list is left as it
// was; an enumeration error ends the list at the names read so far.
void EnumNetAdapterKeys(std::vector<std::string>& astrKeys);

// The adapter's "DriverDesc" (up to 511 characters), or "not found!" when it
// is missing or empty.
std::string GetAdapterDescription(const std::string& strKey);

// True when the text before the first colon (the whole text without one)
// equals one of the current subkey names exactly.
bool IsKnownAdapter(const std::string& strText);

// The display entries "0000: description", one per adapter in registry order.
std::vector<std::string> BuildAdapterEntries();

// The entry to preselect for the stored "AdapterName": when the name is a
// known adapter, the first entry that begins with it; else -1.
int FindAdapterEntry(const std::vector<std::string>& astrEntries,
                     const std::string& strAdapterName);

// The text of a display entry before its first colon: what "AdapterName"
// stores for it. Empty for an entry without a colon.
std::string AdapterNameOfEntry(const std::string& strEntry);

// The first five bytes of the adapter name, zero padded: the driver's bind key.
AdapterBindKey MakeAdapterKey(const std::string& strAdapterName);

// The subkey name a bind key stands for: its bytes up to the first zero.
std::string AdapterNameOfKey(const AdapterBindKey& key);

} // namespace nivlor
