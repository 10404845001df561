#include "console/console_face.h"

#include "analysis/dispatch.h"
#include "capture/adapter_registry.h"
#include "capture/monitor_thread.h"
#include "startup/startup_sequence.h"
#include "console/console_host.h"
#include "console/console_listings.h"
#include "console/console_mail.h"
#include "console/console_prompts.h"
#include "inspect/registry_monitor.h"
#include "platform/net/capture_device.h"
#include "platform/win32/event.h"
#include "platform/files/file_descriptor.h"
#include "platform/text/hex_digit.h"
#include "platform/files/instance_lock.h"
#include "platform/net/net_interfaces.h"
#include "platform/win32/os_version.h"
#include "platform/win32/registry.h"
#include "settings/product_info.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace nivlor {

namespace {

void PrintError(const std::string& strText) {
    std::fprintf(stderr, "nivlor: %s\n", strText.c_str());
}

// The value of "--name VALUE" or "--name=VALUE"; false when it is missing.
bool TakeValue(int argc, const char* const* argv, int& nIndex, const std::string& strName,
               std::string& strValue, std::string& strError) {
    std::string strArgument = argv[nIndex];
    if (strArgument.size() > strName.size() && strArgument[strName.size()] == '=') {
        strValue = strArgument.substr(strName.size() + 1);
    } else if (nIndex + 1 < argc) {
        strValue = argv[++nIndex];
    } else {
        strError = strName + " needs a value (see --help)";
        return false;
    }
    if (strValue.empty()) {
        strError = strName + " needs a value (see --help)";
        return false;
    }
    return true;
}

bool IsOption(const std::string& strArgument, const std::string& strName) {
    return strArgument == strName || strArgument.rfind(strName + "=", 0) == 0;
}

// Blocks the stop signals in this thread and every thread it starts after, so
// they are taken only by the main loop.
sigset_t BlockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// What wakes the main loop: a stop signal, or the end of the monitor thread,
// each at once. A stop signal is left pending, never taken, so the signalfd
// stays readable to the end: a question that waits for its answer wakes on
// it too, whenever it is asked.
class CMainLoopWaker {
public:
    explicit CMainLoopWaker(const sigset_t& stopSignals)
        : m_signals(signalfd(-1, &stopSignals, SFD_CLOEXEC)),
          m_ended(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    bool IsReady() const { return m_signals.IsOpen() && m_ended.IsOpen(); }
    // Readable from the first stop signal on.
    int StopDescriptor() const { return m_signals.Get(); }
    // Any thread; the main loop wakes.
    void TellMonitorEnded() {
        std::uint64_t nOne = 1;
        [[maybe_unused]] ssize_t n = write(m_ended.Get(), &nOne, sizeof nOne);
    }
    // Waits for the next wake-up; true for a stop signal, false for the
    // monitor thread's end.
    bool Wait() {
        for (;;) {
            pollfd aPoll[2] = {{m_signals.Get(), POLLIN, 0}, {m_ended.Get(), POLLIN, 0}};
            if (poll(aPoll, 2, -1) < 0)
                continue; // interrupted
            if (aPoll[0].revents & POLLIN)
                return true;
            if (aPoll[1].revents & POLLIN) {
                std::uint64_t nCount = 0;
                [[maybe_unused]] ssize_t n = read(m_ended.Get(), &nCount, sizeof nCount);
                return false;
            }
        }
    }

private:
    CFileDescriptor m_signals;
    CFileDescriptor m_ended;
};

// The line printed when a live capture stops.
std::string CaptureCountsLine(std::uint32_t nAnalysed, const CaptureStatistics& statistics) {
    return "Capture ended: " + std::to_string(nAnalysed) + " frames analysed, " +
           std::to_string(statistics.m_nNoRoom) +
           " dropped by the kernel for want of buffer room, " +
           std::to_string(statistics.m_nInterfaceDropped) + " dropped by the interface";
}

// Hands out the device opened before the start, once.
CaptureDeviceFactory FactoryOfOpenedDevice(std::unique_ptr<CPcapCaptureDevice> pDevice) {
    auto pShared = std::make_shared<std::unique_ptr<CPcapCaptureDevice>>(std::move(pDevice));
    return [pShared](CaptureOpenError& error) -> std::unique_ptr<ICaptureDevice> {
        if (!*pShared) {
            error.m_nFailure = CaptureFailure::NotSupported;
            error.m_dwSystemError = ERROR_NOT_SUPPORTED;
            return nullptr;
        }
        return std::move(*pShared);
    };
}

// The registry monitor's ticks, once a second on a thread of their own beside
// the monitor thread; a capture that cannot start does not stop them. The
// prompts ask one question at a time, so the two threads' questions never
// interleave.
class CRegistryMonitorThread {
public:
    explicit CRegistryMonitorThread(CRegistryMonitor& monitor)
        : m_thread([this, &monitor] {
              while (!m_stop.Wait(std::chrono::milliseconds(kRegmonTickMilliseconds)))
                  monitor.Tick();
          }) {}
    // Waits for a tick under way, and so for its open question to be answered.
    ~CRegistryMonitorThread() {
        m_stop.Set();
        m_thread.join();
    }
    CRegistryMonitorThread(const CRegistryMonitorThread&) = delete;
    CRegistryMonitorThread& operator=(const CRegistryMonitorThread&) = delete;

private:
    CEvent m_stop;
    std::thread m_thread;
};

} // namespace

bool ParseMacAddress(const std::string& strText, std::array<std::uint8_t, 6>& abMac) {
    // Six pairs of digits and five separators of one kind.
    if (strText.size() != 17)
        return false;
    char chSeparator = strText[2];
    if (chSeparator != ':' && chSeparator != '-')
        return false;
    for (std::size_t nByte = 0; nByte < 6; ++nByte) {
        std::size_t nAt = nByte * 3;
        int nHigh = HexDigit(strText[nAt]);
        int nLow = HexDigit(strText[nAt + 1]);
        if (nHigh < 0 || nLow < 0 || (nByte < 5 && strText[nAt + 2] != chSeparator))
            return false;
        abMac[nByte] = static_cast<std::uint8_t>(nHigh * 16 + nLow);
    }
    return true;
}

bool ParseConsoleOptions(int argc, const char* const* argv, ConsoleOptions& options,
                         std::string& strError) {
    options = ConsoleOptions{};
    std::string strMac;
    for (int nIndex = 1; nIndex < argc; ++nIndex) {
        std::string strArgument = argv[nIndex];
        if (strArgument == "--help" || strArgument == "-h") {
            options.m_bHelp = true;
        } else if (strArgument == "--version") {
            options.m_bVersion = true;
        } else if (strArgument == "--console") {
            options.m_bConsole = true;
        } else if (strArgument == "--mail") {
            options.m_bMail = true;
        } else if (strArgument == "--json") {
            options.m_bJson = true;
        } else if (IsOption(strArgument, "--interface")) {
            if (!TakeValue(argc, argv, nIndex, "--interface", options.m_strInterface, strError))
                return false;
        } else if (IsOption(strArgument, "--pcap")) {
            if (!TakeValue(argc, argv, nIndex, "--pcap", options.m_strPcapFile, strError))
                return false;
        } else if (IsOption(strArgument, "--mac")) {
            if (!TakeValue(argc, argv, nIndex, "--mac", strMac, strError))
                return false;
            if (!ParseMacAddress(strMac, options.m_abMac)) {
                strError = "malformed hardware address \"" + strMac +
                           "\" (expected six pairs of hexadecimal digits, XX:XX:XX:XX:XX:XX)";
                return false;
            }
            options.m_bMacGiven = true;
        } else if (strArgument == "--netstat") {
            options.m_bNetstat = true;
        } else if (strArgument == "--resolve") {
            options.m_bResolve = true;
        } else if (strArgument == "--established") {
            options.m_bEstablished = true;
        } else if (strArgument == "--processes") {
            options.m_bProcesses = true;
        } else {
            strError = "unknown argument \"" + strArgument + "\"";
            options.m_bUnknownArgument = true;
            return false;
        }
    }
    if (options.m_bHelp || options.m_bVersion)
        return true;
    if (!options.m_strPcapFile.empty() && !options.m_bMacGiven) {
        strError = "--pcap needs --mac with this computer's hardware address";
        return false;
    }
    if (options.m_strPcapFile.empty() && options.m_bMacGiven) {
        strError = "--mac is only used with --pcap";
        return false;
    }
    if (!options.m_strPcapFile.empty() && !options.m_strInterface.empty()) {
        strError = "--pcap and --interface cannot be used together";
        return false;
    }
    if ((options.m_bResolve || options.m_bEstablished) && !options.m_bNetstat) {
        strError = std::string(options.m_bResolve ? "--resolve" : "--established") +
                   " is only used with --netstat";
        return false;
    }
    const bool bListing = options.m_bNetstat || options.m_bProcesses;
    if ((options.m_bNetstat && options.m_bProcesses) ||
        (bListing && (!options.m_strPcapFile.empty() || !options.m_strInterface.empty()))) {
        strError = "--netstat and --processes list once without capture: use one of them alone";
        return false;
    }
    return true;
}

std::string ConsoleUsage() {
    return "Usage: nivlor --console [--mail] [--json] [--interface NAME]\n"
           "       nivlor --console [--mail] [--json] --pcap FILE --mac XX:XX:XX:XX:XX:XX\n"
           "       nivlor --console --netstat [--resolve] [--established]\n"
           "       nivlor --console --processes\n"
           "       nivlor\n"
           "       nivlor --help | --version\n"
           "\n"
           "Nivlor watches the network for Back Orifice and NetBus attacks and TCP port\n"
           "scans, answers Back Orifice requests and reports every attack.\n"
           "\n"
           "With a display Nivlor runs its desktop program. With --console, or without\n"
           "a display, it runs its console face: the log window's lines go to standard\n"
           "output, message boxes are asked there and answered on standard input (a\n"
           "button's name or its first letter).\n"
           "Without a display --console may be left out; with one the console face's\n"
           "options need it (--interface or --pcap without it ends with status 2).\n"
           "\n"
           "  --console          run without windows\n"
           "  --interface NAME   capture on network interface NAME, ignoring the adapter\n"
           "                     chosen in the Options (\"Settings\" \"AdapterName\")\n"
           "  --pcap FILE        take the frames from pcap file FILE; the program ends\n"
           "                     once the last frame has been analysed\n"
           "  --mac ADDRESS      with --pcap: this computer's hardware address\n"
           "  --mail             mail each attack report to the abuse desk of its source\n"
           "                     through the mail server of the \"Mail\" settings\n"
           "                     (\"MailServer\", \"From\", and \"To\" when the source has no\n"
           "                     name), printing each status line\n"
           "  --json             print each attack report as one JSON object per line on\n"
           "                     standard output; other lines and questions go to\n"
           "                     standard error\n"
           "  --netstat          print the TCP connections and UDP listeners once, as the\n"
           "                     Netstat tab lists them (columns joined by tabs), and end\n"
           "  --resolve          with --netstat: host names instead of addresses\n"
           "  --established      with --netstat: only established TCP connections\n"
           "  --processes        print the running processes once, as the Process tab\n"
           "                     lists them, each followed by its detail rows, and end\n"
           "  --help             show this text\n"
           "  --version          show the version and end\n"
           "\n"
           "With no adapter chosen and no --interface, the first interface that is up and\n"
           "not a loopback is watched. SIGINT (Ctrl+C) or SIGTERM stop monitoring and end\n"
           "the program. Settings live in the registry file $NIVLOR_REGISTRY (else\n"
           "$XDG_DATA_HOME/nivlor/registry.db); the work folder is \"Settings\" \"Location\".\n";
}

std::string VersionText() {
    return std::string(kProductVersionLine) + "\n" + "Build " + GetBuildVersion() + "\n";
}

int RunConsoleFace(const ConsoleOptions& options) {
    if (options.m_bNetstat)
        return PrintNetstatListing(options.m_bResolve, options.m_bEstablished);
    if (options.m_bProcesses)
        return PrintProcessListing();
    CStartupSequence startup;
    std::string strError;
    if (!startup.OpenStore(strError)) {
        PrintError(strError);
        return 1;
    }
    // A replay answers no live probe, so only live capture is refused.
    CInstanceLock instanceLock;
    if (options.m_strPcapFile.empty() && !instanceLock.Acquire(RegistryFilePath())) {
        PrintError("Nivlor already runs with the registry " + RegistryFilePath());
        return 1;
    }
    if (!options.m_strInterface.empty() && !NetInterfaceExists(options.m_strInterface)) {
        PrintError("no network interface named \"" + options.m_strInterface + "\"");
        return 1;
    }
    std::unique_ptr<CPcapCaptureDevice> pFileDevice;
    if (!options.m_strPcapFile.empty()) {
        // Opening a FIFO waits until a program opens it for writing; say so,
        // so that a wait with no writer is not taken for a hang.
        struct stat status {};
        if (stat(options.m_strPcapFile.c_str(), &status) == 0 && S_ISFIFO(status.st_mode))
            PrintError(options.m_strPcapFile +
                       " is a FIFO: waiting for a program to write a capture into it");
        CaptureOpenError error;
        pFileDevice = CPcapCaptureDevice::OpenFile(options.m_strPcapFile, options.m_abMac, error);
        if (!pFileDevice) {
            PrintError(error.m_strAdvice);
            return 1;
        }
    }

    // Before any thread starts, so that every thread inherits the mask.
    sigset_t stopSignals = BlockStopSignals();
    CMainLoopWaker waker(stopSignals);
    if (!waker.IsReady()) {
        PrintError(std::string("cannot wait for signals: ") + std::strerror(errno));
        return 1;
    }

    startup.MirrorInterfaces();
    // With --json standard output carries the reports alone; every other
    // line goes to standard error.
    FILE* const pLines = options.m_bJson ? stderr : stdout;
    CConsolePrompts prompts(STDIN_FILENO, waker.StopDescriptor(),
                            options.m_bJson ? std::cerr : std::cout);
    startup.SetUpWorkFolder(prompts);
    const std::string strAdapterName = startup.ReadAdapterName();
    CConsoleHost host(prompts, strAdapterName, pLines, options.m_bJson ? stdout : nullptr);
    if (options.m_bMail)
        MailEachAttackReport(host, pLines);

    // Set on the monitor thread, read here once it has been joined.
    bool bEndOfInput = false;
    std::string strReadError;
    std::optional<CaptureStatistics> captureCounts;
    CaptureDeviceFactory fnOpenDevice;
    if (pFileDevice) {
        // At the end of the file the receive loop stops as if asked to.
        pFileDevice->EndReceivingAtEndOfInput();
        pFileDevice->SetEndOfInputCallback([&](const std::string& strError) {
            bEndOfInput = true;
            strReadError = strError;
        });
        fnOpenDevice = FactoryOfOpenedDevice(std::move(pFileDevice));
    } else {
        std::string strInterface = options.m_strInterface;
        if (strInterface.empty() && strAdapterName.empty() && IsWindows9x()) {
            strInterface = ChooseDefaultInterface(startup.GetInterfaces());
            host.GetLogWindow().AppendLine(strInterface.empty()
                                               ? "No adapter chosen and no network interface is up"
                                               : "No adapter chosen: watching " + strInterface +
                                                     ", the first interface up");
        }
        auto fnClosed = [&captureCounts](const CaptureStatistics& statistics) {
            captureCounts = statistics;
        };
        if (strInterface.empty())
            fnOpenDevice = MakeLiveCaptureFactory(ResolveAdapterInterface, fnClosed);
        else
            fnOpenDevice = MakeLiveCaptureFactory(
                [strInterface](const AdapterBindKey&) { return strInterface; }, fnClosed);
    }

    // What the Registry tab's initialisation does, before the monitor thread starts.
    CRegistryMonitor registryMonitor(prompts, &host.GetLogWindow());
    registryMonitor.Initialise();
    std::optional<CRegistryMonitorThread> registryTicks(std::in_place, registryMonitor);

    const std::uint32_t nAnalysedBefore = g_nTotalPacketsProcessed;
    startup.StartMonitor(host, std::move(fnOpenDevice), [&waker] { waker.TellMonitorEnded(); });

    // A file run ends with the monitor thread; a live run, like the windows,
    // keeps going without monitoring until it is told to stop, unless it was
    // asked to capture on an interface (named, or the chosen adapter) and
    // could not: that ends with status 1 once the messages are out.
    const bool bAskedToCapture = options.m_strPcapFile.empty() &&
                                 (!options.m_strInterface.empty() || !strAdapterName.empty());
    bool bStopRequested = false;
    bool bCaptureRefused = false;
    for (;;) {
        bStopRequested = waker.Wait();
        if (bStopRequested || !options.m_strPcapFile.empty())
            break;
        if (bAskedToCapture) {
            bCaptureRefused = true;
            break;
        }
    }

    registryTicks.reset();
    if (bStopRequested)
        startup.StopMonitor();
    else
        startup.WaitForMonitor();
    if (captureCounts)
        std::fprintf(
            pLines, "%s\n",
            CaptureCountsLine(g_nTotalPacketsProcessed - nAnalysedBefore, *captureCounts).c_str());
    std::fflush(stdout);

    if (bCaptureRefused)
        return 1;
    if (options.m_strPcapFile.empty() || bStopRequested)
        return 0;
    if (!strReadError.empty()) {
        PrintError(strReadError);
        return 1;
    }
    return bEndOfInput ? 0 : 1;
}

} // namespace nivlor
