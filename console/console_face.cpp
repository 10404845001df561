#include "console/console_face.h"

#include "capture/adapter_registry.h"
#include "capture/monitor_thread.h"
#include "capture/startup_sequence.h"
#include "console/console_host.h"
#include "console/console_listings.h"
#include "console/console_mail.h"
#include "console/console_prompts.h"
#include "platform/capture_device.h"
#include "platform/hex_digit.h"
#include "platform/net_interfaces.h"
#include "platform/os_version.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <pthread.h>

namespace nivlor {

namespace {

// How often the main loop looks for a signal and for the monitor thread's end.
constexpr long kMainLoopTickNanoseconds = 100L * 1000 * 1000;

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
// they are taken only by the main loop's sigtimedwait.
sigset_t BlockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// Waits up to one tick for a stop signal; true when one came.
bool WaitForStopSignal(const sigset_t& signals) {
    timespec tick{0, kMainLoopTickNanoseconds};
    return sigtimedwait(&signals, nullptr, &tick) > 0;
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
            strError = "unknown argument \"" + strArgument + "\" (see --help)";
            return false;
        }
    }
    if (options.m_bHelp)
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
    return "Usage: nivlor [--console] [--mail] [--interface NAME]\n"
           "       nivlor [--console] [--mail] --pcap FILE --mac XX:XX:XX:XX:XX:XX\n"
           "       nivlor [--console] --netstat [--resolve] [--established]\n"
           "       nivlor [--console] --processes\n"
           "\n"
           "Nivlor watches the network for Back Orifice and NetBus attacks and TCP port\n"
           "scans, answers Back Orifice requests and reports every attack.\n"
           "\n"
           "The windows are not built yet, so Nivlor always runs its console face: the\n"
           "log window's lines go to standard output, message boxes are asked there and\n"
           "answered on standard input (a button's name or its first letter).\n"
           "\n"
           "  --console          run without windows (for now the only face)\n"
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
           "\n"
           "With no adapter chosen and no --interface, the first interface that is up and\n"
           "not a loopback is watched. SIGINT (Ctrl+C) or SIGTERM stop monitoring and end\n"
           "the program. Settings live in the registry file $NIVLOR_REGISTRY (else\n"
           "$XDG_DATA_HOME/nivlor/registry.db); the work folder is \"Settings\" \"Location\".\n";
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
    if (!options.m_strInterface.empty() && !NetInterfaceExists(options.m_strInterface)) {
        PrintError("no network interface named \"" + options.m_strInterface + "\"");
        return 1;
    }
    std::unique_ptr<CPcapCaptureDevice> pFileDevice;
    if (!options.m_strPcapFile.empty()) {
        CaptureOpenError error;
        pFileDevice = CPcapCaptureDevice::OpenFile(options.m_strPcapFile, options.m_abMac, error);
        if (!pFileDevice) {
            PrintError(error.m_strAdvice);
            return 1;
        }
    }

    // Before any thread starts, so that every thread inherits the mask.
    sigset_t stopSignals = BlockStopSignals();

    startup.MirrorInterfaces();
    // With --json standard output carries the reports alone.
    CConsolePrompts prompts(std::cin, options.m_bJson ? std::cerr : std::cout);
    startup.SetUpWorkFolder(prompts);
    const std::string strAdapterName = startup.ReadAdapterName();
    CConsoleHost host(prompts, strAdapterName, options.m_bJson ? stderr : stdout,
                      options.m_bJson ? stdout : nullptr);
    if (options.m_bMail)
        MailEachAttackReport(host, options.m_bJson ? stderr : stdout);

    std::atomic<bool> bEndOfInput{false};
    CaptureDeviceFactory fnOpenDevice;
    if (pFileDevice) {
        // At the end of the file the receive loop stops as if asked to.
        pFileDevice->SetEndOfInputCallback([&host, &bEndOfInput] {
            bEndOfInput = true;
            host.GetStopEvent().Set();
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
        if (strInterface.empty())
            fnOpenDevice = MakeLiveCaptureFactory(ResolveAdapterInterface);
        else
            fnOpenDevice = MakeLiveCaptureFactory(
                [strInterface](const AdapterBindKey&) { return strInterface; });
    }

    startup.StartMonitor(host, std::move(fnOpenDevice));

    // A file run ends with the monitor thread; a live run, like the windows,
    // keeps going without monitoring until it is told to stop.
    bool bStopRequested = false;
    while (!bStopRequested && !(!options.m_strPcapFile.empty() && startup.HasMonitorEnded()))
        bStopRequested = WaitForStopSignal(stopSignals);

    if (bStopRequested)
        startup.StopMonitor();
    else
        startup.WaitForMonitor();
    std::fflush(stdout);

    if (!options.m_strPcapFile.empty() && !bStopRequested && !bEndOfInput)
        return 1;
    return 0;
}

} // namespace nivlor
