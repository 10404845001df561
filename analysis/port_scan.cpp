#include "analysis/port_scan.h"

namespace nivlor {

void CPortScanDetector::CheckSegment(const DecodedPacket&, IMainWindowHost&) {}

CPortScanDetector& GetPortScanDetector() {
    static CPortScanDetector detector;
    return detector;
}

} // namespace nivlor
