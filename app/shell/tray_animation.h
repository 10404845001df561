// The tray icon's animation and tooltip rules without the tray: the list of
// frames, which frame each timer step shows, when an animation with a period
// ends, and the cut of the tooltip. CSystemTray shows what this decides.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace nivlor {

// The tooltip holds 63 characters and its terminating zero.
inline constexpr std::size_t kTrayTipLength = 63;
std::string CutTrayTip(const std::string& strTip);

// The tray icon's text while an attack is being shown: "Attack from" and the host.
std::string AttackTrayTip(const std::string& strRemoteHost);

class CTrayAnimation {
public:
    using Clock = std::chrono::steady_clock;

    // One frame per id from nFirstId to nLastId; an id fnHasIcon denies gives
    // an empty frame (0). False, with the list emptied, when nLastId is below
    // nFirstId.
    bool LoadFrames(int nFirstId, int nLastId, const std::function<bool(int)>& fnHasIcon);
    const std::vector<int>& Frames() const { return m_anFrames; }

    // Starts at frame 0; the first step shows frame 1. nPeriodSeconds > 0
    // ends the animation after that many whole seconds, otherwise it runs
    // until stopped.
    void Start(int nPeriodSeconds, Clock::time_point now);
    void Stop() { m_bRunning = false; }
    bool IsRunning() const { return m_bRunning; }
    int CurrentFrame() const { return m_nCurrentFrame; }

    // Advances to the next frame (after the last comes frame 0) and gives its
    // id, 0 for an empty one; -1 when there are no frames.
    int NextFrame();

    // One timer step: false when the period has run out (the animation has
    // then stopped), else true after NextFrame; the shown id in nFrameId.
    bool Step(Clock::time_point now, int& nFrameId);

private:
    std::vector<int> m_anFrames;
    int m_nCurrentFrame = 0;
    bool m_bRunning = false;
    Clock::time_point m_start;
    int m_nPeriodSeconds = 0;
};

} // namespace nivlor
