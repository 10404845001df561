// What Linux start-up files start, and the lines of whole start-up files as
// the monitor's items: desktop entries, systemd units, cron lines.
#include "platform/autostart/start_commands.h"
#include "platform/autostart/startup_place.h"
#include "platform/autostart/watched_lines.h"
#include "platform/text/sha256.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace nivlor {
namespace {

using Commands = std::vector<std::string>;

// Table-driven checks of the text side of start-up watching: taking commands out of a start-up
// file, matching a command to a program's path, splitting a file into named lines, parsing a
// place's data string, and SHA-256 digests. The parsers are given strings, so no start-up file is
// written. A line name from ReadWatchedLines goes to FindWatchedLine, whose result tells
// WithoutWatchedLine what to cut. The place test changes HOME for the whole process and puts it
// back. The tables trace their rows, so a failure names its case.
TEST(StartCommandsTest, EachFormatGivesTheCommandsItStarts) {
    struct Case {
        const char* m_pszCase;
        StartupFileFormat m_format;
        std::string m_strFile;
        Commands m_astrCommands;
    };
    const Case aCases[] = {
        {"desktop entry", StartupFileFormat::kDesktopEntry,
         "[Desktop Entry]\nName=x\nExec = /opt/x --start\nExec=/second\n", {"/opt/x --start"}},
        {"Exec of another group is not the entry's", StartupFileFormat::kDesktopEntry,
         "[Desktop Action New]\nExec=/other\n[Desktop Entry]\r\nExec=/opt/y\r\n", {"/opt/y"}},
        {"desktop entry without Exec", StartupFileFormat::kDesktopEntry, "[Desktop Entry]\nName=z\n",
         {}},
        {"unit: ExecStart first, prefixes cut, continuation joined", StartupFileFormat::kUnit,
         "[Unit]\nDescription=x\n[Service]\nExecStartPre=-/bin/pre\n# ExecStart=/commented\n"
         "ExecStart=@/usr/bin/x \\\n  --flag\n",
         {"/usr/bin/x  --flag", "/bin/pre"}},
        {"cron table: five times, a user, the command", StartupFileFormat::kCronTable,
         "SHELL=/bin/sh\n# m h dom mon dow user command\n17 * * * * root cd / && run-parts\n"
         "@reboot root /opt/evil -d\n\n*/5 * * *\n",
         {"cd / && run-parts", "/opt/evil -d"}},
        {"user crontab: no user field", StartupFileFormat::kUserCronTable,
         "MAILTO = me\n0 3 * * 1 /home/u/backup.sh\n@daily /bin/true\n",
         {"/home/u/backup.sh", "/bin/true"}},
        {"plain files name no command", StartupFileFormat::kPlain, "Exec=/x\n", {}},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszCase);
        // Whole vectors are compared, so order and number count too: the unit must give /usr/bin/x
        // before /bin/pre, although the file has ExecStartPre first.
        EXPECT_EQ(StartupFileCommands(testCase.m_format, testCase.m_strFile),
                  testCase.m_astrCommands);
    }
}

TEST(StartCommandsTest, ACommandNamesAFileByItsWholePath) {
    struct Case {
        const char* m_pszCommand;
        bool m_bNames;
    };
    // The path must stand alone in the command: a quote, a semicolon, an equals sign or a space
    // may border it, but not more of a path or name. So "a;/opt/x" matches, while /opt/xy,
    // /opt/x.old and /usr/opt/x do not.
    const Case aCases[] = {
        {"/opt/x", true},          {"/opt/x -q", true},         {"sh -c '/opt/x -q'", true},
        {"\"/opt/x\" --start", true}, {"a;/opt/x", true},        {"/opt/xy", false},
        {"/usr/opt/x", false},     {"/opt/x.old", false},       {"env A=/opt/x", true},
        {"", false},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszCommand);
        EXPECT_EQ(CommandNamesFile(testCase.m_pszCommand, "/opt/x"), testCase.m_bNames);
    }
}

TEST(WatchedLinesTest, LinesAreKnownByTheirTextAndTakenOutAlone) {
    const std::string strFile = "# comment\n\nexport A=1\r\n   \n  # indented comment\nrun\nrun\nlast";
    const std::vector<WatchedLine> aLines = ReadWatchedLines(strFile);
    std::vector<std::string> astrNames;
    for (const WatchedLine& line : aLines)
        astrNames.push_back(line.m_strName);
    // Blank lines and comments, indented or not, give no item, and the carriage return of a CRLF
    // line is not part of its name. The second "run" gets " #2", so that lines with the same text
    // keep different names.
    EXPECT_EQ(astrNames, (std::vector<std::string>{"export A=1", "run", "run #2", "last"}));
    const auto second = FindWatchedLine(strFile, "run #2");
    ASSERT_TRUE(second);
    EXPECT_EQ(WithoutWatchedLine(strFile, *second),
              "# comment\n\nexport A=1\r\n   \n  # indented comment\nrun\nlast");
    // Both bytes of the CRLF go with the line; a carriage return left behind would be a change to
    // the rest of the file.
    EXPECT_EQ(WithoutWatchedLine(strFile, *FindWatchedLine(strFile, "export A=1")),
              "# comment\n\n   \n  # indented comment\nrun\nrun\nlast");
    // The last line has no line end of its own. The newline before it belongs to "run" and stays.
    EXPECT_EQ(WithoutWatchedLine(strFile, *FindWatchedLine(strFile, "last")),
              "# comment\n\nexport A=1\r\n   \n  # indented comment\nrun\nrun\n");
    EXPECT_FALSE(FindWatchedLine(strFile, "missing"));
}

TEST(StartupPlaceTest, TheDataNamesThePathTheFormatAndTheSubfolders) {
    const char* pszHome = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string strOldHome = pszHome ? pszHome : "";
    setenv("HOME", "/home/tester", 1);
    // %USER% is expected to become the account name of the real user id, whatever the environment
    // says.
    const std::string strUser = getpwuid(getuid())->pw_name;
    struct Case {
        const char* m_pszData;
        std::string m_strPath;
        StartupFileFormat m_format;
        const char* m_pszSubfolders;
    };
    // The data reads path;format;subfolders. A format that is absent or unknown, such as "other",
    // gives kPlain, and a tilde stands for HOME just before a slash, so "~user/x" stays as
    // written.
    const Case aCases[] = {
        {"~/.config/autostart;desktop", "/home/tester/.config/autostart",
         StartupFileFormat::kDesktopEntry, ""},
        {"/etc/systemd/system;unit;*.wants", "/etc/systemd/system", StartupFileFormat::kUnit,
         "*.wants"},
        {"/var/spool/cron/crontabs/%USER%;crontab", "/var/spool/cron/crontabs/" + strUser,
         StartupFileFormat::kUserCronTable, ""},
        {"/etc/profile.d", "/etc/profile.d", StartupFileFormat::kPlain, ""},
        {"/etc/crontab;cron", "/etc/crontab", StartupFileFormat::kCronTable, ""},
        {"~user/x;other", "~user/x", StartupFileFormat::kPlain, ""},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszData);
        const StartupPlace place = ParseStartupPlace(testCase.m_pszData);
        EXPECT_EQ(place.m_strPath, testCase.m_strPath);
        EXPECT_EQ(place.m_format, testCase.m_format);
        EXPECT_EQ(place.m_strSubfolders, testCase.m_pszSubfolders);
    }
    // Other tests share this process, so a HOME that was not set must be unset again, not left as
    // an empty value.
    if (pszHome)
        setenv("HOME", strOldHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(Sha256Test, KnownDigests) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes do not fit one 64-byte block with their padding: 56 + 1 + 8 is 65, so a
    // second block is needed.
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // 1000 bytes are 15 full blocks (960 bytes) and 40 more, which checks that the state carries
    // over from block to block.
    EXPECT_EQ(Sha256Hex(std::string(1000, 'a')),
              "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

} // namespace
} // namespace nivlor
