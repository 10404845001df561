// The writer of whole files on real files in a folder of the test's own: what
// ends up under the name, with which mode, and that no temporary file is left
// beside it whether the write succeeds or fails.
#include "platform/files/atomic_file.h"
#include "support/text_file.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace nivlor {
namespace {

using test::ReadWholeFile;

// Each test runs in a new folder that holds only what the test puts there. That is why the tests
// can compare the whole listing from Names() with an exact set, and one leftover temporary file is
// enough to fail them.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string strPattern = (fs::temp_directory_path() / "nivlor-atomic-XXXXXX").string();
        // mkdtemp replaces the six X's in the buffer it is given, so the pattern has to be a
        // writable string and is read back afterwards. If it fails, the assertion leaves m_folder
        // empty, so TearDown has no folder to remove.
        ASSERT_NE(mkdtemp(strPattern.data()), nullptr);
        m_folder = strPattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code keeps a failed clean-up from throwing out of TearDown.
        fs::remove_all(m_folder, ignored);
    }

    std::string PathOf(const std::string& strName) const { return (m_folder / strName).string(); }

    // The names in the folder, which shows any temporary file left over.
    std::set<std::string> Names() const {
        // A directory is listed in no fixed order; the set makes the comparison independent of it.
        // A symbolic link appears under its own name, whether or not its target exists.
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    static void MakeFile(const std::string& strPath, const std::string& strText, mode_t mode) {
        // The unnamed stream is closed at the end of this statement, so the text is in the file
        // before the mode changes. A mode without write permission could otherwise get in the way.
        std::ofstream(strPath, std::ios::binary) << strText;
        // The umask limits the mode a file is created with but not chmod, so the test gets exactly
        // the mode it asked for.
        ASSERT_EQ(chmod(strPath.c_str(), mode), 0);
    }

    static mode_t ModeOf(const std::string& strPath) {
        struct stat st {};
        // The mask drops the file type and keeps the permission bits with set-user-ID,
        // set-group-ID and sticky. A file that cannot be examined gives 0, which matches none of
        // the modes expected here. Links are followed, so this is the mode of the file at the end.
        return stat(strPath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    fs::path m_folder;
};

TEST_F(AtomicFileTest, ReplacesAnExistingFileWholeAndKeepsItsMode) {
    const std::string strPath = PathOf("settings.conf");
    // The old text is far longer than the new one. If the new four bytes were written over it
    // without cutting the file, the remaining 4092 would show in the comparison.
    const std::string strOld(4096, 'o');
    // 0640 differs from the 0644 a new file gets, so the later check can tell a kept mode from a
    // default one.
    MakeFile(strPath, strOld, 0640);
    // A second name for the old file: a rewrite in place would change it too.
    ASSERT_EQ(link(strPath.c_str(), PathOf("old").c_str()), 0);

    const FileWriteResult result = WriteFileAtomically(strPath, "new\n");
    ASSERT_TRUE(result.Succeeded()) << result.m_strError;
    EXPECT_EQ(result.m_strError, "");
    EXPECT_EQ(ReadWholeFile(strPath), "new\n");
    EXPECT_EQ(ModeOf(strPath), 0640u);
    // The second name still leads to the old file with all its text, which proves that the path
    // now names a different file.
    EXPECT_EQ(ReadWholeFile(PathOf("old")), strOld);
    EXPECT_EQ(Names(), (std::set<std::string>{"old", "settings.conf"}));
}

TEST_F(AtomicFileTest, NewFileGets0644WhateverTheUmask) {
    // With this umask a plain creation with 0644 would end as 0600, since 0644 without the bits of
    // 077 is 0600. The umask belongs to the whole process, so the loop uses EXPECT rather than
    // ASSERT: a failure must not leave the test before the old value is put back.
    const mode_t previous = umask(077);
    // Neither name exists yet, so both ways of treating an existing file have to succeed and give
    // the same mode.
    for (const ExistingFile existing : {ExistingFile::Replace, ExistingFile::Keep}) {
        const std::string strName = existing == ExistingFile::Replace ? "replace" : "keep";
        const FileWriteResult result = WriteFileAtomically(PathOf(strName), strName, existing);
        EXPECT_TRUE(result.Succeeded()) << strName << ": " << result.m_strError;
        EXPECT_EQ(ReadWholeFile(PathOf(strName)), strName);
        EXPECT_EQ(ModeOf(PathOf(strName)), 0644u) << strName;
    }
    umask(previous);
    EXPECT_EQ(Names(), (std::set<std::string>{"keep", "replace"}));
}

// One way for a write to fail. The expected errno is checked twice, as the number in the result
// and as its strerror text inside the message.
struct FailureCase {
    const char* pszWhat;
    // Prepares the folder and gives the path to write.
    std::function<std::string()> fnPrepare;
    ExistingFile existing;
    int nErrno;
};

TEST_F(AtomicFileTest, FailsCleanlyLeavingTheFolderAsItWas) {
    const FailureCase aCases[] = {
        {"a missing folder", [this] { return PathOf("missing/file"); }, ExistingFile::Replace,
         ENOENT},
        {"an existing file that is to be kept",
         [this] {
             MakeFile(PathOf("kept"), "old", 0644);
             return PathOf("kept");
         },
         ExistingFile::Keep, EEXIST},
        // The temporary file is made and filled before the rename fails.
        {"a folder under the name",
         [this] {
             fs::create_directory(PathOf("folder"));
             return PathOf("folder");
         },
         ExistingFile::Replace, EISDIR},
    };
    for (const FailureCase& c : aCases) {
        SCOPED_TRACE(c.pszWhat);
        // The preparation must run before the listing is taken, because it may itself add a file
        // or folder that has to be there afterwards as well.
        const std::string strPath = c.fnPrepare();
        const std::set<std::string> before = Names();
        // A missing path or a folder has no text to compare and gets an empty string, which is not
        // looked at again because the check at the end has the same condition.
        const std::string strBefore = fs::is_regular_file(strPath) ? ReadWholeFile(strPath) : "";

        const FileWriteResult result = WriteFileAtomically(strPath, "new data\n", c.existing);
        EXPECT_FALSE(result.Succeeded());
        EXPECT_EQ(result.m_nErrno, c.nErrno) << result.m_strError;
        // The message has to name the path as the caller gave it, and the next check wants the
        // system's reason beside it.
        EXPECT_NE(result.m_strError.find(strPath), std::string::npos) << result.m_strError;
        EXPECT_NE(result.m_strError.find(std::strerror(c.nErrno)), std::string::npos)
            << result.m_strError;
        EXPECT_EQ(Names(), before);
        if (fs::is_regular_file(strPath)) {
            EXPECT_EQ(ReadWholeFile(strPath), strBefore);
        }
    }
}

// A chain of links and the file it leads to. The links are made in the order listed, and the
// target is given relative to the test's folder.
struct LinkCase {
    const char* pszWhat;
    // Each link as its name and its text, the first the name written to.
    std::vector<std::pair<std::string, std::string>> aLinks;
    std::string strTarget; // where the chain ends
    bool bTargetExists;
};

TEST_F(AtomicFileTest, ReplacesTheFileALinkEndsAtAndKeepsTheLinks) {
    // Made once for all cases, which is why the listing at the end of each round is expected to
    // hold "sub" and nothing else.
    fs::create_directory(PathOf("sub"));
    // A relative link text counts from the folder the link is in, not from the one the walk began
    // in. In the second case "first" leads to "sub/second", whose text goes from "sub" up, into
    // "sub" and up again, so it ends at "file" beside "first".
    const LinkCase aCases[] = {
        {"a link beside its file", {{"link", "file"}}, "file", true},
        {"links through another folder",
         {{"first", "sub/second"}, {"sub/second", "../sub/../file"}},
         "file",
         true},
        {"a link by an absolute path", {{"absolute", PathOf("sub/file")}}, "sub/file", true},
        {"a link to a file not made yet", {{"dangling", "sub/new"}}, "sub/new", false},
    };
    for (const LinkCase& c : aCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strTarget = PathOf(c.strTarget);
        // 0600 is not the mode of a new file, so a target that existed can be seen to keep its
        // own. The dangling case makes no file and expects 0644.
        if (c.bTargetExists)
            MakeFile(strTarget, "old", 0600);
        for (const auto& [strName, strText] : c.aLinks)
            ASSERT_EQ(symlink(strText.c_str(), PathOf(strName).c_str()), 0) << strName;

        const std::string strWritten = PathOf(c.aLinks.front().first);
        const FileWriteResult result = WriteFileAtomically(strWritten, "new\n");
        ASSERT_TRUE(result.Succeeded()) << result.m_strError;
        for (const auto& [strName, strText] : c.aLinks) {
            // If a link had been replaced by a regular file, reading it would fail. With the error
            // code that gives an empty text and a failed comparison instead of an exception.
            std::error_code ec;
            EXPECT_EQ(fs::read_symlink(PathOf(strName), ec).string(), strText) << strName;
        }
        EXPECT_EQ(ReadWholeFile(strTarget), "new\n");
        EXPECT_EQ(ModeOf(strTarget), c.bTargetExists ? 0600u : 0644u);

        // Removing a link leaves its target alone, so the target is removed separately below. The
        // next case then starts from the empty "sub" again.
        for (const auto& [strName, strText] : c.aLinks)
            fs::remove(PathOf(strName));
        fs::remove(strTarget);
        EXPECT_EQ(Names(), (std::set<std::string>{"sub"})) << "a temporary file is left";
    }
}

// "a" leads to "b" and "b" back to "a", so there is no file at the end to replace. The write must
// give up with ELOOP and leave both links in place.
TEST_F(AtomicFileTest, LinksThatNeverEndAreRefused) {
    ASSERT_EQ(symlink("b", PathOf("a").c_str()), 0);
    ASSERT_EQ(symlink("a", PathOf("b").c_str()), 0);
    const FileWriteResult result = WriteFileAtomically(PathOf("a"), "new\n");
    EXPECT_EQ(result.m_nErrno, ELOOP) << result.m_strError;
    EXPECT_EQ(Names(), (std::set<std::string>{"a", "b"}));
}

// Opens a pipe for reading without waiting for a writer, so a test never hangs
// on it, and reads what comes until the writer closes it or 10 seconds pass.
class CPipeReader {
public:
    // With O_NONBLOCK, opening a pipe for reading returns at once even when nobody writes. The
    // other end then has a reader, so a writer's open need not wait for one.
    explicit CPipeReader(const std::string& strPath)
        : m_fd(open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~CPipeReader() {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Opened() const { return m_fd >= 0; }
    std::string ReadToEnd() {
        std::string strData;
        // The steady clock is not moved by changes of the system time, so the wait has a firm end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int nRound = 0; nRound < 10000 && std::chrono::steady_clock::now() < deadline;
             ++nRound) {
            pollfd p{m_fd, POLLIN, 0};
            // Zero means 100 ms went by with nothing to read and a negative value means an error;
            // both go round again, and the two limits of the loop end the wait.
            if (poll(&p, 1, 100) <= 0)
                continue;
            char ach[4096];
            // The writer closing its end also wakes poll. For "through\n" one read returns the 8
            // bytes and a later one returns 0, which ends the loop. A negative result adds nothing
            // and is tried again.
            const ssize_t n = read(m_fd, ach, sizeof ach);
            if (n == 0)
                break; // the writer has closed it
            if (n > 0)
                strData.append(ach, static_cast<size_t>(n));
        }
        return strData;
    }

private:
    // Owned by the reader and closed by its destructor; negative when the open failed, which
    // Opened() reports.
    int m_fd;
};

TEST_F(AtomicFileTest, WritesIntoAPipeInsteadOfReplacingIt) {
    const std::string strPipe = PathOf("pipe");
    ASSERT_EQ(mkfifo(strPipe.c_str(), 0600), 0);
    ASSERT_EQ(symlink("pipe", PathOf("link").c_str()), 0);
    for (const char* pszName : {"pipe", "link"}) {
        SCOPED_TRACE(pszName);
        // The reader must be open before the write, as everything runs in one thread and nobody
        // could open the pipe later. The few bytes fit in the pipe's buffer, so the writer can
        // finish before ReadToEnd is called.
        CPipeReader reader(strPipe);
        ASSERT_TRUE(reader.Opened());
        const FileWriteResult result = WriteFileAtomically(PathOf(pszName), "through\n");
        ASSERT_TRUE(result.Succeeded()) << result.m_strError;
        EXPECT_EQ(reader.ReadToEnd(), "through\n");
        // The status is taken without following links, so the name itself must still be a pipe. A
        // regular file put in its place would fail here.
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(strPipe)));
        EXPECT_EQ(Names(), (std::set<std::string>{"link", "pipe"}));
    }
}

// Device nodes of the test's own, never the machine's /dev: a write that
// replaced them would replace nothing anyone else uses.
TEST_F(AtomicFileTest, WritesIntoADeviceAndReportsItsFailure) {
    if (geteuid() != 0)
        GTEST_SKIP() << "making device nodes needs root";
    struct Case {
        const char* pszName;
        unsigned nMinor; // of the memory devices, major 1
        int nErrno;
    };
    // The first device accepts whatever is written, so errno stays 0. The second refuses every
    // write with ENOSPC, which has to reach the caller.
    const Case aCases[] = {{"null", 3, 0}, {"full", 7, ENOSPC}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        const std::string strDevice = PathOf(c.pszName);
        ASSERT_EQ(mknod(strDevice.c_str(), S_IFCHR | 0666, makedev(1, c.nMinor)), 0);
        const FileWriteResult result = WriteFileAtomically(strDevice, "to the device\n");
        EXPECT_EQ(result.m_nErrno, c.nErrno) << result.m_strError;
        if (c.nErrno) {
            EXPECT_EQ(result.m_strError,
                      "cannot write " + strDevice + ": " + std::strerror(c.nErrno));
        }
        struct stat st {};
        // lstat looks at the name itself, so a link or a regular file put there would be noticed.
        // The device number below shows that it is still the same node.
        ASSERT_EQ(lstat(strDevice.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, makedev(1, c.nMinor));
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"full", "null"}));
}

TEST_F(AtomicFileTest, ReplacedFileKeepsItsOwner) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const std::string strPath = PathOf("theirs");
    MakeFile(strPath, "old", 0600);
    // The ids are plain numbers and need no entry in the user database. They differ from root's,
    // so a replacement left with its creator's owner would fail the checks below.
    ASSERT_EQ(chown(strPath.c_str(), 4321, 4322), 0);
    const FileWriteResult result = WriteFileAtomically(strPath, "new\n");
    ASSERT_TRUE(result.Succeeded()) << result.m_strError;
    struct stat st {};
    ASSERT_EQ(stat(strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadWholeFile(strPath), "new\n");
}

// A write refused half-way, here by the process's file size limit, keeps the
// old file and takes the partly written temporary file away.
TEST_F(AtomicFileTest, FailedWriteKeepsTheOldFile) {
    const std::string strPath = PathOf("data");
    MakeFile(strPath, "old", 0644);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Past the limit the write fails with EFBIG instead of the signal ending the test.
    struct sigaction ignore {
    }, previousAction{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    // Starting from the old limits keeps the hard limit as it was. Only the soft one is lowered,
    // and that can be raised again without privileges.
    rlimit limit = previous;
    limit.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    // 65536 bytes against a limit of 1024: the file can take the first part before the system
    // refuses more, so the failure comes in the middle of the data.
    const FileWriteResult result = WriteFileAtomically(strPath, std::string(64 * 1024, 'n'));
    // Both settings hold for the whole process, so they go back before any check can write output.
    // The limit goes first: while it is still low, the signal must stay ignored.
    setrlimit(RLIMIT_FSIZE, &previous);
    sigaction(SIGXFSZ, &previousAction, nullptr);

    EXPECT_EQ(result.m_nErrno, EFBIG) << result.m_strError;
    EXPECT_NE(result.m_strError.find(strPath), std::string::npos) << result.m_strError;
    EXPECT_EQ(ReadWholeFile(strPath), "old");
    EXPECT_EQ(Names(), (std::set<std::string>{"data"}));
}

} // namespace
} // namespace nivlor
