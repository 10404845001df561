// What the main window's status panes show: the clock, the free receive
// buffers with their traffic light, and the packet count. No widget here;
// the status bar asks these whenever it updates its panes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace nivlor {

// The status bar's pane ids, left to right after the stretching pane 0.
inline constexpr int ID_INDICATOR_PACKETS = 61745;
inline constexpr int ID_INDICATOR_BUFFERS = 59143;
inline constexpr int ID_INDICATOR_TIME = 59142;

// The count shown as 0 once it has reached this.
inline constexpr std::uint32_t kPacketCountLimit = 999998;

enum class BufferLight { Green, Yellow, Red };

// The traffic light of the buffers pane. More than 30 free buffers is green,
// 11 to 29 yellow, fewer than 10 red; 10 and 30 keep the light as it is, so
// that a count wavering at a border does not flicker.
class CBufferLight {
public:
    // The light for nFree, changed only when the count has crossed a border.
    BufferLight Update(int nFree);
    BufferLight Current() const { return m_nLight; }

private:
    BufferLight m_nLight = BufferLight::Green;
};

// "  HH:MM".
std::string TimePaneText(int nHour, int nMinute);
// Six spaces and the count in at least two digits.
std::string BuffersPaneText(int nFree);
// Resets the count to 0 first when it has reached kPacketCountLimit, then
// gives its text: seven spaces and the count. A frame counted during the
// reset may be lost from the count.
std::string TakePacketPaneText(std::atomic<std::uint32_t>& nTotal);

} // namespace nivlor
