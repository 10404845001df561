/*
 * Decides which icon id each timer step shows and when a timed animation ends; the caller passes
 * in the time and does the drawing.
 */
#include "app/shell/tray_animation.h"

#include <cmath>

namespace nivlor {

std::string CutTrayTip(const std::string& strTip) {
    return strTip.substr(0, kTrayTipLength);
}

std::string AttackTrayTip(const std::string& strRemoteHost) {
    return CutTrayTip("Attack from " + strRemoteHost);
}

bool CTrayAnimation::LoadFrames(int nFirstId, int nLastId,
                                const std::function<bool(int)>& fnHasIcon) {
    m_anFrames.clear();
    if (nLastId < nFirstId)
        return false;
    // A missing icon still takes a place in the list, so the other frames keep their positions.
    for (int nId = nFirstId; nId <= nLastId; ++nId)
        m_anFrames.push_back(fnHasIcon(nId) ? nId : 0);
    return true;
}

void CTrayAnimation::Start(int nPeriodSeconds, Clock::time_point now) {
    m_nCurrentFrame = 0;
    m_start = now;
    m_nPeriodSeconds = nPeriodSeconds;
    m_bRunning = true;
}

int CTrayAnimation::NextFrame() {
    if (m_anFrames.empty())
        return -1;
    m_nCurrentFrame = (m_nCurrentFrame + 1) % static_cast<int>(m_anFrames.size());
    return m_anFrames[static_cast<std::size_t>(m_nCurrentFrame)];
}

bool CTrayAnimation::Step(Clock::time_point now, int& nFrameId) {
    if (m_nPeriodSeconds > 0) {
        const double dElapsed = std::chrono::duration<double>(now - m_start).count();
        // The elapsed time is rounded to the nearest second: with a period of 5, a step at 5.4
        // seconds still shows a frame and one at 5.5 ends the animation, leaving nFrameId
        // untouched.
        if (std::lround(dElapsed) > m_nPeriodSeconds) {
            m_bRunning = false;
            return false;
        }
    }
    nFrameId = NextFrame();
    return true;
}

} // namespace nivlor
