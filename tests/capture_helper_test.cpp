// The capture helper nivlor-capture run as the program runs it, and its
// stream read by the program's reader: arguments it refuses end it with one
// line of reason, and bytes that are no message stop the reader.
#include "platform/net/capture_helper_process.h"
#include "platform/net/capture_stream.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nivlor {
namespace {

using namespace capture_stream;

// What ReadToEnd gathered. Entry i of m_texts holds the payload bytes of entry i of m_messages.
// Tests read payloads from m_texts, because the reader that handed out the messages is local to
// ReadToEnd.
struct HelperAnswer {
    std::vector<CaptureStreamMessage> m_messages; // payloads copied into m_texts
    std::vector<std::string> m_texts;
    std::string m_strEnd;
    // Stays true once one Take has answered Malformed, whatever follows.
    bool m_bMalformed = false;
};

// Reads the control socket to its end (at most 10 s) and reaps the helper.
HelperAnswer ReadToEnd(CCaptureHelperProcess& helper) {
    HelperAnswer answer;
    CCaptureStreamReader reader(CaptureChannel::Control, 4096);
    // The steady clock keeps the limit right when the wall clock is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{helper.ControlFd(), POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline is looked at again while the helper is
        // silent. A timeout and an interrupted poll both just go round once more.
        if (poll(&wait, 1, 100) <= 0)
            continue;
        std::span<std::uint8_t> room = reader.FreeSpace();
        const ssize_t n = read(helper.ControlFd(), room.data(), room.size());
        // Zero is the helper closing its end, a negative count a failed read. Both end the
        // reading.
        if (n <= 0)
            break;
        reader.Commit(static_cast<std::size_t>(n));
        CaptureStreamMessage message;
        CCaptureStreamReader::Next nNext;
        // One read may bring several messages, so Take is asked until it has none left. The
        // payload is copied at once, before the next read puts new bytes into the reader.
        while ((nNext = reader.Take(message)) == CCaptureStreamReader::Next::Message) {
            answer.m_messages.push_back(message);
            answer.m_texts.emplace_back(reinterpret_cast<const char*>(message.m_pPayload),
                                        message.m_nLength);
        }
        answer.m_bMalformed |= nNext == CCaptureStreamReader::Next::Malformed;
    }
    // Comes after the stream has ended, so a helper that closed its socket has up to a second to
    // exit. The text tells how it ended, such as "ended with status 1".
    answer.m_strEnd = helper.WaitForEnd(1000);
    return answer;
}

// Arguments the helper accepts, on the loopback interface. The refusal cases change one field
// each, so the reason given can come from that field alone.
CaptureHelperArguments GoodArguments() {
    CaptureHelperArguments arguments;
    arguments.m_strInterface = "lo";
    arguments.m_nBufferBytes = 2 * 1024 * 1024;
    arguments.m_nSnapLength = 1514;
    return arguments;
}

TEST(CaptureHelperTest, ArgumentsItRefusesEndItWithOneLineOfReason) {
    struct Case {
        const char* m_pszName;
        CaptureHelperArguments m_arguments;
        std::uint32_t m_nErrno;
        const char* m_pszReason;
    };
    // Takes a fresh copy of the good arguments for every case, so that no change leaks into the
    // next one.
    auto With = [](auto fnChange) {
        CaptureHelperArguments arguments = GoodArguments();
        fnChange(arguments);
        return arguments;
    };
    // Bad interface names are answered with ENODEV, numbers out of range with EINVAL.
    // "a-name-of-sixteen" has 17 characters against the limit of 15. The line break in "lo\n"
    // comes back as the four characters \x0a, which keeps the reason on one line.
    const Case aCases[] = {
        {"no such interface", With([](auto& a) { a.m_strInterface = "nivlor-none0"; }), ENODEV,
         "there is no network interface named \"nivlor-none0\""},
        {"an over-long name", With([](auto& a) { a.m_strInterface = "a-name-of-sixteen"; }), ENODEV,
         "the interface name \"a-name-of-sixteen\" is longer than 15 characters"},
        {"a slash", With([](auto& a) { a.m_strInterface = "lo/../eth0"; }), ENODEV,
         "the interface name \"lo/../eth0\" holds a character no interface name has"},
        {"a control character", With([](auto& a) { a.m_strInterface = "lo\n"; }), ENODEV,
         "the interface name \"lo\\x0a\" holds a character no interface name has"},
        {"an empty name", With([](auto& a) { a.m_strInterface.clear(); }), ENODEV,
         "no interface name given"},
        {"a buffer too small", With([](auto& a) { a.m_nBufferBytes = 1024; }), EINVAL,
         "the option \"--buffer-bytes\" with \"1024\" is not one this program takes"},
        {"a snap length too long", With([](auto& a) { a.m_nSnapLength = 65536; }), EINVAL,
         "the option \"--snap-length\" with \"65536\" is not one this program takes"},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        CCaptureHelperProcess helper;
        // Start succeeds even with bad arguments: it is the running helper that refuses them, and
        // its answer comes over the control socket.
        ASSERT_EQ(helper.Start(NIVLOR_CAPTURE_HELPER, testCase.m_arguments), 0);
        HelperAnswer answer = ReadToEnd(helper);
        EXPECT_FALSE(answer.m_bMalformed);
        // Must stop the test when it fails, as the lines below index the first message.
        ASSERT_EQ(answer.m_messages.size(), 1u);
        EXPECT_EQ(answer.m_messages[0].m_nType, kFailure);
        FailurePayload failure;
        // A failure payload is a FailurePayload followed directly by the reason, which runs to the
        // end of the message. Copying the fixed part out avoids reading it through a pointer that
        // may not be aligned.
        std::memcpy(&failure, answer.m_texts[0].data(), sizeof failure);
        EXPECT_EQ(failure.m_nErrno, testCase.m_nErrno);
        EXPECT_EQ(answer.m_texts[0].substr(sizeof failure), testCase.m_pszReason);
        EXPECT_EQ(answer.m_strEnd, "ended with status 1");
    }
}

TEST(CaptureHelperTest, StartedWithoutItsChannelsItSaysSoAndEnds) {
    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // Has to come before the two closes: the pipe itself may have been given descriptors 3 and
        // 4, and its write end then lives on only as standard error.
        dup2(aPipe[1], STDERR_FILENO);
        close(3);
        close(4);
        execl(NIVLOR_CAPTURE_HELPER, "nivlor-capture", "--interface", "lo", nullptr);
        // Reached only if execl failed. _exit leaves the test program's buffers and exit handlers,
        // which the child shares as copies, untouched.
        _exit(127);
    }
    // While the parent holds a write end open, the read loop below would never see the end of the
    // pipe.
    close(aPipe[1]);
    std::string strError;
    char ach[256];
    for (ssize_t n; (n = read(aPipe[0], ach, sizeof ach)) > 0;)
        strError.append(ach, static_cast<std::size_t>(n));
    close(aPipe[0]);
    int nStatus = 0;
    // Reaped after the pipe is drained, so the helper cannot be stuck writing to a full pipe while
    // the test waits for it.
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    // Status 2 sets this case apart from refused arguments, which end with status 1.
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 2);
    EXPECT_EQ(strError, "nivlor-capture: only Nivlor starts this program\n");
}

TEST(CaptureHelperTest, TheProgramClosingItsEndEndsTheHelper) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to capture";
    CCaptureHelperProcess helper;
    ASSERT_EQ(helper.Start(NIVLOR_CAPTURE_HELPER, GoodArguments()), 0);
    // Ready, then the end once asked for: the final counts come last.
    ASSERT_TRUE(helper.Send(kQuit, nullptr, 0));
    HelperAnswer answer = ReadToEnd(helper);
    // Ready and the counts are two separate messages. Others may lie between them, so the test
    // looks at the first and the last and not at an exact number.
    ASSERT_GE(answer.m_messages.size(), 2u);
    EXPECT_EQ(answer.m_messages.front().m_nType, kReady);
    EXPECT_EQ(answer.m_messages.back().m_nType, kCounts);
    EXPECT_EQ(answer.m_strEnd, "ended with status 0");

    // Both channels closed without a word: the helper ends by itself.
    ASSERT_EQ(helper.Start(NIVLOR_CAPTURE_HELPER, GoodArguments()), 0);
    const auto started = std::chrono::steady_clock::now();
    helper.Stop();
    EXPECT_FALSE(helper.IsRunning());
    // Bounds the time Stop takes with no quit message sent, so a helper that lingers after its
    // channels close fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// Installed set-user-id root where capabilities cannot be set, the helper
// gives the user's ids back along with every capability once it captures.
TEST(CaptureHelperTest, SetUserIdRootItGivesRootBackOnceItCaptures) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to install a set-user-id copy";
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char szFolder[] = "/tmp/nivlor-helper-XXXXXX";
    ASSERT_NE(mkdtemp(szFolder), nullptr);
    const std::string strCopy = std::string(szFolder) + "/nivlor-capture";
    ASSERT_EQ(std::system(("cp " + std::string(NIVLOR_CAPTURE_HELPER) + " " + strCopy).c_str()), 0);
    // mkdtemp makes the folder with mode 0700. Without this the child, running as user 65534,
    // could not reach the copy inside.
    ASSERT_EQ(chmod(szFolder, 0755), 0);
    // 04755 is the set-user-id bit plus 0755. It is set after the copying, since a plain cp does
    // not carry the bit over. The file belongs to root because the test runs as root.
    ASSERT_EQ(chmod(strCopy.c_str(), 04755), 0);
    int aReport[2];
    ASSERT_EQ(pipe(aReport), 0);
    // Giving up root in all three ids cannot be undone, so it happens in a child and the test
    // process keeps what it needs to clean up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As nobody: what the helper's ids and capabilities are once ready.
        close(aReport[0]);
        // The group goes first: once the user id is no longer root, the process may not change its
        // group ids. The exit codes from 3 to 7 tell which step of the child failed.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(3);
        CCaptureHelperProcess helper;
        if (helper.Start(strCopy, GoodArguments()) != 0)
            _exit(4);
        CCaptureStreamReader reader(CaptureChannel::Control, 4096);
        pollfd wait{helper.ControlFd(), POLLIN, 0};
        if (poll(&wait, 1, 10000) <= 0)
            _exit(5);
        std::span<std::uint8_t> room = reader.FreeSpace();
        const ssize_t n = read(helper.ControlFd(), room.data(), room.size());
        CaptureStreamMessage message;
        // The comma expression commits the bytes before Take looks at them, and the test of n in
        // front keeps a failed read from being committed as a huge size. Anything but Ready as the
        // first message counts as failure.
        if (n <= 0 || (reader.Commit(static_cast<std::size_t>(n)),
                       reader.Take(message) != CCaptureStreamReader::Next::Message) ||
            message.m_nType != kReady)
            _exit(6);
        // After fork the child has a single thread, whose id equals getpid(), so this file lists
        // the processes it started. The first number in it is taken as the helper.
        const std::string strChildren = "/proc/self/task/" + std::to_string(getpid()) + "/children";
        std::string strStatus;
        if (FILE* pChildren = std::fopen(strChildren.c_str(), "r")) {
            int nHelper = 0;
            if (std::fscanf(pChildren, "%d", &nHelper) == 1)
                if (FILE* pStatus = std::fopen(("/proc/" + std::to_string(nHelper) + "/status").c_str(), "r")) {
                    char szLine[256];
                    // Keeps the lines in the order the kernel prints them, CapPrm before CapEff,
                    // which the expected text relies on.
                    while (std::fgets(szLine, sizeof szLine, pStatus))
                        if (!std::strncmp(szLine, "Uid:", 4) || !std::strncmp(szLine, "Gid:", 4) ||
                            !std::strncmp(szLine, "CapEff:", 7) || !std::strncmp(szLine, "CapPrm:", 7))
                            strStatus += szLine;
                    std::fclose(pStatus);
                }
            std::fclose(pChildren);
        }
        // If the status could not be read, the text is empty and the write still succeeds. The
        // parent's comparison then fails.
        if (write(aReport[1], strStatus.data(), strStatus.size()) < 0)
            _exit(7);
        // The helper has to run until its status has been read. _exit runs no destructors, so it
        // is stopped by hand.
        helper.Stop();
        _exit(0);
    }
    close(aReport[1]);
    std::string strStatus;
    char szBuffer[512];
    for (ssize_t n; (n = read(aReport[0], szBuffer, sizeof szBuffer)) > 0;)
        strStatus.append(szBuffer, static_cast<std::size_t>(n));
    close(aReport[0]);
    int nStatus = 0;
    waitpid(child, &nStatus, 0);
    // Cleans up before the assertion below, which would leave the test at once and the set-user-id
    // copy on disk.
    std::system(("rm -rf " + std::string(szFolder)).c_str());
    // Prints the raw wait status, in which the exit code is multiplied by 256: a child that left
    // with 4 shows as 1024.
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
    // The four numbers are the real, effective, saved and file system id. The saved one matters
    // too, as a root id left there could be taken up again.
    EXPECT_EQ(strStatus, "Uid:\t65534\t65534\t65534\t65534\n"
                         "Gid:\t65534\t65534\t65534\t65534\n"
                         "CapPrm:\t0000000000000000\n"
                         "CapEff:\t0000000000000000\n");
}

// One byte stream and what the reader must make of it. m_types lists messages in order, including
// those taken before a malformed one.
struct StreamCase {
    const char* m_pszName;
    CaptureChannel m_nChannel;
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::uint8_t> m_types; // the messages taken before the end
    bool m_bMalformed;
};

// Builds one message as it lies in the stream: the header, then nLength bytes of nFill. The length
// is not checked against the type, so tests can build messages the reader must refuse.
std::vector<std::uint8_t> Message(std::uint8_t nType, std::uint32_t nLength,
                                  std::uint8_t nFill = 0xAB) {
    std::vector<std::uint8_t> bytes(sizeof(MessageHeader) + nLength, nFill);
    MessageHeader header{nType, {0, 0, 0}, nLength};
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

std::vector<std::uint8_t> Joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> bytes;
    for (const auto& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

TEST(CaptureStreamReaderTest, TakesOnlyTheMessagesOfItsChannel) {
    // Several cases sit just past a limit: a frame one byte too long, a failure text one byte too
    // long, counts of 23 bytes where 24 are right. In the mixed case the first frame is still
    // taken and the one behind the counts is not.
    const StreamCase aCases[] = {
        {"frames",
         CaptureChannel::Frames,
         Joined({Message(kFrame, 60), Message(kFrame, 1514), Message(kFrame, 0)}),
         {kFrame, kFrame, kFrame},
         false},
        {"a frame cut short waits for more",
         CaptureChannel::Frames,
         [] {
             auto bytes = Message(kFrame, 60);
             // One payload byte is missing, so the reader must report neither a message nor an
             // error.
             bytes.pop_back();
             return bytes;
         }(),
         {},
         false},
        {"a frame longer than any",
         CaptureChannel::Frames,
         Message(kFrame, kMaxFrameLength + 1),
         {},
         true},
        {"a control message among frames",
         CaptureChannel::Frames,
         Joined(
             {Message(kFrame, 60), Message(kCounts, sizeof(CountsPayload)), Message(kFrame, 60)}),
         {kFrame},
         true},
        {"control",
         CaptureChannel::Control,
         Joined({Message(kReady, 0), Message(kCounts, 24), Message(kPromiscuousDone, 4),
                 Message(kFailure, 4 + 20)}),
         {kReady, kCounts, kPromiscuousDone, kFailure},
         false},
        {"counts of the wrong size", CaptureChannel::Control, Message(kCounts, 23), {}, true},
        {"a failure text too long",
         CaptureChannel::Control,
         Message(kFailure, 4 + kMaxFailureText + 1),
         {},
         true},
        {"a reserved byte set",
         CaptureChannel::Control,
         [] {
             auto bytes = Message(kReady, 0);
             // Byte 0 is the type, so byte 1 is the first of the three reserved bytes.
             bytes[1] = 1;
             return bytes;
         }(),
         {},
         true},
        {"a frame on the control socket", CaptureChannel::Control, Message(kFrame, 60), {}, true},
    };
    for (const StreamCase& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        // Fed in pieces of 7 bytes, as reads may cut a stream anywhere.
        CCaptureStreamReader reader(testCase.m_nChannel, 0);
        std::vector<std::uint8_t> types;
        bool bMalformed = false;
        for (std::size_t nAt = 0; nAt < testCase.m_bytes.size() && !bMalformed;) {
            std::span<std::uint8_t> room = reader.FreeSpace();
            // With no room, n would be 0 and the loop would never move on.
            ASSERT_FALSE(room.empty());
            // The smallest of three limits: with 5 bytes of the case left and enough room, n is 5.
            const std::size_t n =
                std::min<std::size_t>({7, room.size(), testCase.m_bytes.size() - nAt});
            std::memcpy(room.data(), testCase.m_bytes.data() + nAt, n);
            reader.Commit(n);
            nAt += n;
            CaptureStreamMessage message;
            CCaptureStreamReader::Next nNext;
            // Many pieces complete no message, and the loop then ends at its first call.
            while ((nNext = reader.Take(message)) == CCaptureStreamReader::Next::Message) {
                types.push_back(message.m_nType);
                // The length is tested first, so the payload pointer of an empty message is not
                // followed. A wrong first byte would show a payload that starts at the wrong
                // place.
                EXPECT_TRUE(message.m_nLength == 0 || message.m_pPayload[0] == 0xAB);
            }
            // Plain assignment is enough, as the outer loop stops at the first true.
            bMalformed = nNext == CCaptureStreamReader::Next::Malformed;
        }
        EXPECT_EQ(types, testCase.m_types);
        EXPECT_EQ(bMalformed, testCase.m_bMalformed);
    }
}

} // namespace
} // namespace nivlor
