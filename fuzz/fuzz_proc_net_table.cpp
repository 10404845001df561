// Any bytes as /proc/net/tcp: every socket read from them, written out again
// as the kernel writes it, reads back the same.
#include "platform/proc/proc_net_table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string KernelLine(std::size_t nSlot, const nivlor::ProcNetSocket& socket) {
    std::uint32_t nLocal = 0;
    std::uint32_t nRemote = 0;
    std::memcpy(&nLocal, socket.m_abLocalAddress.data(), 4);
    std::memcpy(&nRemote, socket.m_abRemoteAddress.data(), 4);
    char szLine[160];
    // Two digits hold the state only because the caller has already ruled out values outside 0 to
    // 0xFF; a negative one would print as eight.
    std::snprintf(szLine, sizeof szLine,
                  "%4zu: %08X:%04X %08X:%04X %02X 00000000:00000000 00:00000000 00000000     0\n",
                  nSlot, nLocal, socket.m_nLocalPort, nRemote, socket.m_nRemotePort,
                  static_cast<unsigned>(socket.m_nKernelState));
    return szLine;
}

// Compares just the fields that KernelLine writes out, so a field added to one belongs in the
// other too.
bool Same(const nivlor::ProcNetSocket& a, const nivlor::ProcNetSocket& b) {
    return a.m_abLocalAddress == b.m_abLocalAddress && a.m_nLocalPort == b.m_nLocalPort &&
           a.m_abRemoteAddress == b.m_abRemoteAddress && a.m_nRemotePort == b.m_nRemotePort &&
           a.m_nKernelState == b.m_nKernelState;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t cbData) {
    const std::string_view svText(reinterpret_cast<const char*>(pbData), cbData);
    const std::vector<nivlor::ProcNetSocket> aSockets = nivlor::ParseProcNetTable(svText);
    // The heading must yield no socket of its own, or the count check below aborts.
    std::string strTable = "  sl  local_address rem_address   st\n";
    for (std::size_t n = 0; n < aSockets.size(); ++n) {
        if (aSockets[n].m_nKernelState < 0 || aSockets[n].m_nKernelState > 0xFF)
            std::abort();
        strTable += KernelLine(n, aSockets[n]);
    }
    const std::vector<nivlor::ProcNetSocket> aBack = nivlor::ParseProcNetTable(strTable);
    // The counts must match before the loop, which indexes aBack by the size of aSockets.
    if (aBack.size() != aSockets.size())
        std::abort();
    for (std::size_t n = 0; n < aSockets.size(); ++n)
        if (!Same(aSockets[n], aBack[n]))
            std::abort();
    return 0;
}
