// A program started with raised privileges gives them up at once and takes
// the loader variables out of its environment: a copy of a probe program
// with the capture capabilities set on its file, and a set-user-id root
// copy, run by the user nobody from a folder of the test's own; started
// plainly, by nobody or by root, it keeps what it has. Needs root.
#include "platform/proc/start_privileges.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <grp.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace nivlor {
namespace {

// Runs a separate probe program under chosen file modes, capabilities, users and environments, and
// checks what it reports about itself. It has to be a program of its own, because set-user-id bits
// and file capabilities take effect at exec. The fixture makes a folder, Copy places a probe in
// it, and Run forks, changes user, executes the copy and turns its output into a map that the
// tests look lines up in. The table test calls IsLoaderVariable directly and needs no root.
constexpr const char* kProbe = NIVLOR_BINARY_DIR "/tests/start_privileges_probe";
// Run uses this number as the group id as well, which is why the "ids" line is expected to hold it
// six times.
constexpr uid_t kNobody = 65534;

TEST(LoaderVariable, NamesTheVariablesLibrariesLoadCodeBy) {
    // Names are matched from their start and up to the equals sign, if there is one. QTX lacks the
    // underscore of the QT_ names, GCONV_PATHS is longer than the exact name GCONV_PATH, and
    // MY_QT_PLUGIN_PATH merely contains a listed name.
    const std::pair<const char*, bool> aCases[] = {
        {"QT_PLUGIN_PATH=/home/u/plugins", true}, {"QT_QPA_GENERIC_PLUGINS=evil", true},
        {"QML2_IMPORT_PATH=/x", true},           {"LD_PRELOAD=/x.so", true},
        {"GIO_EXTRA_MODULES=/x", true},          {"GTK_MODULES=x", true},
        {"GST_PLUGIN_PATH=/x", true},            {"OPENSSL_CONF=/x", true},
        {"GCONV_PATH=.", true},                  {"GCONV_PATH", true},
        {"HOME=/home/u", false},                 {"DISPLAY=:0", false},
        {"QTX=1", false},                        {"GCONV_PATHS=1", false},
        {"XDG_RUNTIME_DIR=/run/user/1", false},  {"MY_QT_PLUGIN_PATH=/x", false},
    };
    for (const auto& [pszEntry, bLoader] : aCases)
        EXPECT_EQ(IsLoaderVariable(pszEntry), bLoader) << pszEntry;
}

// The probe's "NAME value" lines by name; its "env NAME" lines as
// "env NAME" keys.
using ProbeLines = std::map<std::string, std::string>;

class StartPrivilegesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to set file capabilities and run as another user";
        // mkdtemp writes the chosen name over the X characters, so it needs a writable string.
        std::string strPattern = "/tmp/nivlor-privileges-XXXXXX";
        ASSERT_NE(mkdtemp(strPattern.data()), nullptr);
        m_folder = strPattern;
        // mkdtemp makes the folder with mode 0700; without this the user nobody could not reach
        // the probe inside it.
        ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        // TearDown also runs after a skipped SetUp, when no folder was made.
        if (!m_folder.empty())
            fs::remove_all(m_folder, ignored);
    }

    // A root-owned copy of the probe with the given mode.
    std::string Copy(const std::string& strName, mode_t mode) {
        const fs::path copy = m_folder / strName;
        fs::copy_file(kProbe, copy);
        // Set explicitly, so that the umask has no say in the mode and the set-user-id bit of
        // 04755 is there.
        EXPECT_EQ(chmod(copy.c_str(), mode), 0);
        return copy.string();
    }

    // Runs the probe as the user uid (and that user's group), with only
    // the variables of astrEnvironment.
    static ProbeLines Run(const std::string& strProgram, uid_t uid,
                          std::vector<std::string> astrEnvironment) {
        std::array<int, 2> anPipe{};
        EXPECT_EQ(pipe(anPipe.data()), 0);
        std::vector<char*> apEnvironment;
        // The pointers lead into the by-value parameter, which lives until the exec; the strings
        // must not be changed or moved after this.
        for (std::string& strEntry : astrEnvironment)
            apEnvironment.push_back(strEntry.data());
        apEnvironment.push_back(nullptr);
        char* apArgv[] = {const_cast<char*>(strProgram.c_str()), nullptr};
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(anPipe[1], 1);
            close(anPipe[0]);
            // The groups go first and the user id last, since after setresuid the process no
            // longer has the right to change its groups. Status 126 means that this step failed,
            // 127 that the exec did.
            if (uid != 0 && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
                             setresuid(uid, uid, uid) != 0))
                _exit(126);
            execve(apArgv[0], apArgv, apEnvironment.data());
            _exit(127);
        }
        // While the parent holds a write end open, the read loop below would never see the end of
        // the output.
        close(anPipe[1]);
        std::string strOutput;
        char achBuffer[4096];
        // The pipe is emptied before waitpid; the other way round, a probe with more output than
        // the pipe holds would block while the parent waits for it.
        for (ssize_t cbRead; (cbRead = read(anPipe[0], achBuffer, sizeof achBuffer)) > 0;)
            strOutput.append(achBuffer, static_cast<std::size_t>(cbRead));
        close(anPipe[0]);
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << strProgram << ": " << nStatus;
        ProbeLines lines;
        std::size_t nStart = 0;
        for (std::size_t nEnd; (nEnd = strOutput.find('\n', nStart)) != std::string::npos;
             nStart = nEnd + 1) {
            const std::string strLine = strOutput.substr(nStart, nEnd - nStart);
            // An "env HOME" line becomes a key as a whole, while "ids 65534 65534 ..." is split at
            // its first space into the key "ids" and the rest.
            if (strLine.starts_with("env "))
                lines[strLine] = "";
            else
                lines[strLine.substr(0, strLine.find(' '))] = strLine.substr(strLine.find(' ') + 1);
        }
        return lines;
    }

    static std::vector<std::string> UserEnvironment() {
        return {"HOME=/nonexistent", "PATH=/usr/bin:/bin", "DISPLAY=:99",
                "QT_PLUGIN_PATH=/tmp/plugins", "QT_QPA_GENERIC_PLUGINS=evil",
                "GIO_EXTRA_MODULES=/tmp/gio", "GTK_MODULES=evil", "LD_LIBRARY_PATH=/tmp/lib",
                "OPENSSL_CONF=/tmp/openssl.cnf"};
    }

    // The names repeat those of UserEnvironment, so a variable added there needs adding here. That
    // HOME, PATH and DISPLAY remain shows that the environment was not simply emptied.
    static void ExpectLoaderVariablesGone(const ProbeLines& lines) {
        for (const char* pszName : {"QT_PLUGIN_PATH", "QT_QPA_GENERIC_PLUGINS",
                                    "GIO_EXTRA_MODULES", "GTK_MODULES", "LD_LIBRARY_PATH",
                                    "OPENSSL_CONF"})
            EXPECT_EQ(lines.count(std::string("env ") + pszName), 0u) << pszName;
        for (const char* pszName : {"HOME", "PATH", "DISPLAY"})
            EXPECT_EQ(lines.count(std::string("env ") + pszName), 1u) << pszName;
    }

    fs::path m_folder;
};

constexpr const char* kNoCapabilities = "0000000000000000";

TEST_F(StartPrivilegesTest, FileCapabilitiesAreGivenUpWithTheLoaderVariables) {
    const std::string strProgram = Copy("with-capabilities", 0755);
    ASSERT_EQ(std::system(("setcap cap_net_raw,cap_net_admin=ep " + strProgram).c_str()), 0);
    const ProbeLines lines = Run(strProgram, kNobody, UserEnvironment());
    // CAP_NET_ADMIN is bit 12 (0x1000) and CAP_NET_RAW bit 13 (0x2000), together 0x3000. This
    // proves that setcap worked, without which the later checks would mean nothing.
    EXPECT_EQ(lines.at("before-CapEff"), "0000000000003000");
    EXPECT_EQ(lines.at("raised"), "1");
    EXPECT_EQ(lines.at("error"), "-");
    for (const char* pszField : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
        EXPECT_EQ(lines.at(pszField), kNoCapabilities) << pszField;
    // An AF_PACKET socket needs CAP_NET_RAW, so the kernel itself confirms what the capability
    // fields say.
    EXPECT_EQ(lines.at("packet"), "refused");
    ExpectLoaderVariablesGone(lines);
}

TEST_F(StartPrivilegesTest, ASetUserIdRootStartGoesBackToTheRealUser) {
    const std::string strProgram = Copy("set-user-id", 04755);
    const ProbeLines lines = Run(strProgram, kNobody, UserEnvironment());
    // Root's exact set depends on the kernel and the bounding set, so the check is just that there
    // was something to give up.
    EXPECT_NE(lines.at("before-CapEff"), kNoCapabilities);
    EXPECT_EQ(lines.at("raised"), "1");
    EXPECT_EQ(lines.at("error"), "-");
    // Real, effective and saved user ids, then the same for the group. A saved id still 0 would
    // let the process become root again.
    EXPECT_EQ(lines.at("ids"), "65534 65534 65534 65534 65534 65534");
    EXPECT_EQ(lines.at("CapEff"), kNoCapabilities);
    EXPECT_EQ(lines.at("CapPrm"), kNoCapabilities);
    EXPECT_EQ(lines.at("packet"), "refused");
    ExpectLoaderVariablesGone(lines);
}

TEST_F(StartPrivilegesTest, APlainStartKeepsWhatItHas) {
    const std::string strProgram = Copy("plain", 0755);
    const ProbeLines user = Run(strProgram, kNobody, UserEnvironment());
    EXPECT_EQ(user.at("raised"), "0");
    // The loader variables go only together with raised privileges; a plain start leaves the
    // user's own settings alone.
    EXPECT_EQ(user.count("env QT_PLUGIN_PATH"), 1u);
    EXPECT_EQ(user.count("env LD_LIBRARY_PATH"), 1u);
    // Root keeps root's capabilities: removing a trojan and hanging up
    // a line need them.
    const ProbeLines root = Run(strProgram, 0, UserEnvironment());
    EXPECT_EQ(root.at("raised"), "0");
    EXPECT_NE(root.at("CapEff"), kNoCapabilities);
    EXPECT_EQ(root.at("packet"), "opened");
    EXPECT_EQ(root.count("env QT_PLUGIN_PATH"), 1u);
}

} // namespace
} // namespace nivlor
