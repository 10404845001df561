// Recognises probes of closed TCP ports: a SYN from outside answered by this
// computer's RST/ACK.
#pragma once

#include <string>

#include "analysis/decode.h"
#include "app/main_window_host.h"

namespace nivlor {

class CPortScanDetector {
public:
    // Called by the dispatcher for every TCP segment to or from this computer.
    void CheckSegment(const DecodedPacket& packet, IMainWindowHost& mainWindow);

private:
    std::string m_strLastReported = "INITIALIZED";
};

// The process-wide detector.
CPortScanDetector& GetPortScanDetector();

} // namespace nivlor
