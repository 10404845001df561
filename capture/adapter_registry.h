// The registry's list of network adapters, kept as a mirror of the machine's
// network interfaces: one subkey per interface (0000, 0001, ...) with
// "DriverDesc" ("eth0 (Ethernet)") and "InterfaceName" ("eth0").
//
// An interface keeps its subkey across runs, found again by "InterfaceName";
// a new interface gets the lowest number no subkey uses. Subkeys of
// interfaces that are gone stay, so a stored "AdapterName" never comes to
// name another interface; binding to them fails instead.
#pragma once

#include "capture/net_adapters.h"
#include "platform/net/net_interfaces.h"

#include <string>
#include <vector>

namespace nivlor {

// Writes the interfaces given into the adapter list in one transaction.
// Returns false when the registry could not be written.
bool MirrorNetInterfaces(const std::vector<NetInterface>& aInterfaces);
// The same for the interfaces of this machine.
bool MirrorNetInterfaces();

// The interface a bind key names through "InterfaceName"; empty when the key
// names no adapter or the adapter has no interface.
std::string ResolveAdapterInterface(const AdapterBindKey& key);

// The subkey whose "InterfaceName" is the interface; empty when there is none.
std::string FindAdapterOfInterface(const std::string& strInterface);

// The interface to watch when no adapter has been chosen: the first one that
// is up and not a loopback, else empty.
std::string ChooseDefaultInterface(const std::vector<NetInterface>& aInterfaces);

} // namespace nivlor
