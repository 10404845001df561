// The lines the console's questions are answered with, read from a file
// descriptor (standard input) with a wait that a second descriptor also
// ends: once that one is readable (the stop signals' signalfd, a signal
// pending) no more lines are read, so a question waiting for its answer
// does not hold the program's end.
#pragma once

#include <cstddef>
#include <string>

namespace nivlor {

// A longer line is taken as its first this many bytes, the rest dropped.
inline constexpr std::size_t kMaxAnswerLineBytes = 4096;

class CAnswerLines {
public:
    // Neither descriptor is owned; nStop may be -1 for none.
    CAnswerLines(int nInput, int nStop) : m_nInput(nInput), m_nStop(nStop) {}

    // The next line without its "\n"; false at the end of the input, after a
    // read error, and from the moment nStop is readable, each for good.
    bool ReadLine(std::string& strLine);

private:
    bool IsStopped() const;
    // Waits until the input or the stop descriptor is ready; false for the stop.
    bool WaitForInput();

    int m_nInput;
    int m_nStop;
    std::string m_strBuffered;
    bool m_bEnded = false;
    bool m_bDropping = false; // within the rest of a line longer than the bound
};

} // namespace nivlor
