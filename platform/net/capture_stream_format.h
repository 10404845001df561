// The stream between the capture helper (nivlor-capture) and the program
// that started it. Two channels: the control socket (descriptor 3 in the
// helper), both ways, and the frame pipe (descriptor 4), helper to program
// only. Each message is a header and its payload, in the byte order of the
// machine both run on. The helper links nothing of ours; this header is all
// the two share.
#pragma once

#include <cstdint>

namespace nivlor::capture_stream {

inline constexpr int kHelperControlFd = 3;
inline constexpr int kHelperFrameFd = 4;

enum MessageType : std::uint8_t {
    // Helper to program, frame pipe.
    kFrame = 'F', // the captured bytes of one frame
    // Helper to program, control socket.
    kReady = 'R',           // the interface is open and the helper holds no capability
    kFailure = 'E',         // FailurePayload then one line of text: why the helper ends
    kCounts = 'C',          // CountsPayload: libpcap's counts so far
    kPromiscuousDone = 'p', // ResultPayload: the errno of the change, 0 when made
    // Program to helper, control socket.
    kSetPromiscuous = 'P', // ResultPayload: 1 to ask for promiscuous mode, 0 to leave it
    kQuit = 'Q',           // no payload: send the final counts and end
};

struct MessageHeader {
    std::uint8_t m_nType;
    std::uint8_t m_abReserved[3];
    std::uint32_t m_nLength; // bytes of payload that follow
};
static_assert(sizeof(MessageHeader) == 8);

struct CountsPayload {
    std::uint64_t m_nReceived;         // ps_recv
    std::uint64_t m_nDropped;          // ps_drop
    std::uint64_t m_nInterfaceDropped; // ps_ifdrop
};
static_assert(sizeof(CountsPayload) == 24);

struct ResultPayload {
    std::uint32_t m_nValue;
};

struct FailurePayload {
    std::uint32_t m_nErrno;
};

// Bounds the helper holds its arguments to, and the reader its messages.
inline constexpr std::uint32_t kMaxFrameLength = 65535;
inline constexpr std::uint32_t kMinSnapLength = 14; // an Ethernet header
inline constexpr std::uint32_t kMaxFailureText = 512;
inline constexpr long long kMinBufferBytes = 64 * 1024;
inline constexpr long long kMaxBufferBytes = 1024LL * 1024 * 1024;

} // namespace nivlor::capture_stream
