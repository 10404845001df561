// A Qt generic plugin such as any user can build and name through
// QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=nivlorprobe: once loaded into a
// program it writes to the file NIVLOR_PROBE_REPORT what it may do there,
// the program's file, its effective capabilities and whether it opens a
// packet socket, one "NAME value" line each. The package test loads it
// into the installed desktop program.
#include <QGenericPlugin>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string EffectiveCapabilities() {
    std::ifstream status("/proc/self/status");
    for (std::string strLine; std::getline(status, strLine);)
        if (strLine.starts_with("CapEff:"))
            return strLine.substr(strLine.find_first_not_of(" \t", 7));
    return "?";
}

void Report() {
    const char* pszReport = std::getenv("NIVLOR_PROBE_REPORT");
    if (!pszReport)
        return;
    char achProgram[4096] = {};
    const ssize_t cbProgram = readlink("/proc/self/exe", achProgram, sizeof achProgram - 1);
    const int nSocket = socket(AF_PACKET, SOCK_RAW, 0);
    std::ofstream report(pszReport);
    report << "program " << (cbProgram > 0 ? achProgram : "?") << "\n"
           << "CapEff " << EffectiveCapabilities() << "\n"
           << "packet " << (nSocket >= 0 ? "opened" : "refused") << "\n";
    if (nSocket >= 0)
        close(nSocket);
}

} // namespace

class CCapabilityProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "capability_probe_plugin.json")

public:
    QObject* create(const QString&, const QString&) override {
        Report();
        return new QObject;
    }
};

#include "capability_probe_plugin.moc"
