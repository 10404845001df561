// Gives up what it was started with, as the programs do first, and prints
// what it held before and after: one "NAME value" line each, then one
// "env NAME" line for each environment variable left.
#include "platform/proc/start_privileges.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string StatusField(const std::string& strName) {
    std::ifstream status("/proc/self/status");
    std::string strLine;
    while (std::getline(status, strLine))
        if (strLine.starts_with(strName + ":")) {
            const std::size_t nValue = strLine.find_first_not_of(" \t", strName.size() + 1);
            return nValue == std::string::npos ? std::string() : strLine.substr(nValue);
        }
    return "?";
}

} // namespace

int main() {
    std::printf("before-CapEff %s\n", StatusField("CapEff").c_str());
    const nivlor::StartPrivileges privileges = nivlor::DropStartPrivileges();
    std::printf("raised %d\n", privileges.m_bRaised ? 1 : 0);
    std::printf("error %s\n", privileges.m_strError.empty() ? "-" : privileges.m_strError.c_str());
    uid_t auid[3];
    gid_t agid[3];
    getresuid(&auid[0], &auid[1], &auid[2]);
    getresgid(&agid[0], &agid[1], &agid[2]);
    std::printf("ids %u %u %u %u %u %u\n", auid[0], auid[1], auid[2], agid[0], agid[1], agid[2]);
    for (const char* pszField : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
        std::printf("%s %s\n", pszField, StatusField(pszField).c_str());
    const int nSocket = socket(AF_PACKET, SOCK_RAW, 0);
    std::printf("packet %s\n", nSocket >= 0 ? "opened" : "refused");
    if (nSocket >= 0)
        close(nSocket);
    for (char** ppszEntry = environ; *ppszEntry; ++ppszEntry) {
        const std::string strEntry(*ppszEntry);
        std::printf("env %s\n", strEntry.substr(0, strEntry.find('=')).c_str());
    }
    return 0;
}
