// The console face: the whole program without windows. Log-window lines go
// to standard output, message boxes are asked on standard output and
// answered on standard input, and SIGINT or SIGTERM stop the monitor and end
// the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace nivlor {

struct ConsoleOptions {
    bool m_bHelp = false;
    bool m_bVersion = false;
    // Set when parsing failed on an argument that is no option of ours: the
    // usage follows the error line.
    bool m_bUnknownArgument = false;
    bool m_bConsole = false;
    // Capture on this interface, whatever "AdapterName" says.
    std::string m_strInterface;
    // Frames from this pcap file; m_abMac is what the address query reports.
    std::string m_strPcapFile;
    bool m_bMacGiven = false;
    // Reports as JSON lines on standard output; log lines and questions on
    // standard error.
    bool m_bJson = false;
    // Mail each attack report with the profile's "Mail" values.
    bool m_bMail = false;
    std::array<std::uint8_t, 6> m_abMac{};
    // Print the Netstat rows (host names, established only) or the process
    // rows once, and end.
    bool m_bNetstat = false;
    bool m_bResolve = false;
    bool m_bEstablished = false;
    bool m_bProcesses = false;
};

// Parses the command line. On a mistake returns false with one line saying it.
bool ParseConsoleOptions(int argc, const char* const* argv, ConsoleOptions& options,
                         std::string& strError);

// "00:a0:24:5b:1c:0e" (or with "-"), two hexadecimal digits per byte.
bool ParseMacAddress(const std::string& strText, std::array<std::uint8_t, 6>& abMac);

// The usage text of --help.
std::string ConsoleUsage();

// The text of --version: the product's version line, then this build's.
std::string VersionText();

// Runs the console face until a signal stops it or, with a pcap file, until
// its last frame has been analysed. Returns the exit status: 0 after a clean
// stop or a file read to its end, 1 when something named on the command line
// cannot be used or the file could not be read to its end.
int RunConsoleFace(const ConsoleOptions& options);

} // namespace nivlor
