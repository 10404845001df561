// What an SNMP extension agent and its caller exchange: variable bindings
// (an object identifier and a value) and the agent's two entry points, which
// a loader hands out as the agent's library would.
#pragma once

#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace nivlor {

using AsnInteger32 = std::int32_t;
// The components of an object identifier, 1.3.6.1.2.1 ...
using AsnObjectIdentifier = std::vector<std::uint32_t>;

inline constexpr BYTE ASN_INTEGER = 0x02;
inline constexpr BYTE ASN_NULL = 0x05;
inline constexpr BYTE ASN_IPADDRESS = 0x40;

inline constexpr BYTE SNMP_PDU_GET = 0xA0;
inline constexpr BYTE SNMP_PDU_GETNEXT = 0xA1;

inline constexpr AsnInteger32 SNMP_ERRORSTATUS_NOERROR = 0;
inline constexpr AsnInteger32 SNMP_ERRORSTATUS_NOSUCHNAME = 2;
inline constexpr AsnInteger32 SNMP_ERRORSTATUS_GENERR = 5;

// An integer, or an IP address as its four bytes in network order.
struct AsnAny {
    BYTE m_asnType = ASN_NULL;
    AsnInteger32 m_nNumber = 0;
    std::array<BYTE, 4> m_abAddress{};
};

struct SnmpVarBind {
    AsnObjectIdentifier m_name;
    AsnAny m_value;
};

using SnmpVarBindList = std::vector<SnmpVarBind>;

// The agent's entry points; an empty one is missing from the agent.
struct SnmpExtensionEntryPoints {
    // SnmpExtensionInit(time reference): true when the agent is ready. The
    // trap event and the supported view it also gives are of no use here.
    std::function<bool(DWORD dwTimeZeroReference)> m_pfnSnmpExtensionInit;
    // SnmpExtensionQuery(request type, bindings in and out, error status,
    // error index): false when the request could not be handled at all.
    std::function<bool(BYTE bPduType, SnmpVarBindList& varBinds, AsnInteger32& nErrorStatus,
                       AsnInteger32& nErrorIndex)>
        m_pfnSnmpExtensionQuery;
};

// Loads an agent: true with its entry points, false with the system's error
// code (ERROR_MOD_NOT_FOUND when there is none to load).
using SnmpExtensionLoader =
    std::function<bool(SnmpExtensionEntryPoints& entryPoints, DWORD& dwError)>;

} // namespace nivlor
