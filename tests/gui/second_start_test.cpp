// The real program started twice on one registry: the second start asks the
// first to come forward and exits at once, with status 0 and no window, even
// while a peer that connected and says nothing holds a connection.
#include "platform/files/instance_channel.h"
#include "platform/files/instance_lock.h"
#include "settings/profile.h"
#include "support/temp_registry.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace nivlor;

namespace {

constexpr const char* kProgram = NIVLOR_BINARY_DIR "/app/nivlor";

// True when /proc/locks lists an flock of process nPid on the file with
// inode nInode. Looked up there rather than by trying the lock, which for a
// moment would make the program itself find it taken.
bool HoldsFlock(qint64 nPid, ino_t nInode) {
    std::ifstream locks("/proc/locks");
    std::string strLine;
    while (std::getline(locks, strLine)) {
        std::istringstream fields(strLine);
        std::string strNumber, strKind, strMode, strAccess, strDevice;
        qint64 nHolder = 0;
        fields >> strNumber >> strKind >> strMode >> strAccess >> nHolder >> strDevice;
        const std::size_t nColon = strDevice.rfind(':');
        if (strKind == "FLOCK" && nHolder == nPid && nColon != std::string::npos &&
            std::strtoull(strDevice.c_str() + nColon + 1, nullptr, 10) == nInode)
            return true;
    }
    return false;
}

// True once the running program holds the registry's lock; false when it
// ends first or does not take it within a minute (a loaded machine running
// the sanitizer build starts it slowly).
bool WaitUntilLocked(const std::string& strRegistry, const QProcess& program) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 60000 && program.state() == QProcess::Running) {
        struct stat st;
        if (stat(InstanceLockPath(strRegistry).c_str(), &st) == 0 &&
            HoldsFlock(program.processId(), st.st_ino))
            return true;
        QTest::qWait(50);
    }
    return false;
}

// A connection to the running program's channel that sends nothing; closed
// when the program does not listen within ten seconds.
CFileDescriptor ConnectSilently(const std::string& strChannel) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strChannel.copy(address.sun_path, sizeof address.sun_path - 1);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 10000) {
        CFileDescriptor peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (connect(peer.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return peer;
        QTest::qWait(50);
    }
    return CFileDescriptor();
}

class CSecondStartTest : public QObject {
    Q_OBJECT

private slots:
    void aSecondStartExitsAtOnce() {
        test::TempRegistry registry;
        const std::string strWork = registry.Folder() + "/work";
        std::filesystem::create_directories(strWork);
        QVERIFY(WriteProfileString("Settings", "Location", strWork.c_str()));
        QVERIFY(WriteProfileString("Settings", "AdapterName", "none"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("nivlor.shell.debug=true"));

        QProcess first;
        first.setProcessEnvironment(environment);
        first.start(QString::fromLatin1(kProgram), {});
        QVERIFY(first.waitForStarted());
        QVERIFY2(WaitUntilLocked(registry.DatabasePath(), first),
                 first.readAllStandardError().constData());

        const CFileDescriptor silent =
            ConnectSilently(InstanceChannelPath(registry.DatabasePath()));
        QVERIFY(silent.IsOpen());

        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QString::fromLatin1(kProgram), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // No window of its own: it never shows or traces anything.
        QCOMPARE(second.readAllStandardError().trimmed(), QByteArray());
        QCOMPARE(first.state(), QProcess::Running);
        // The silent peer is hung up on once its time is up.
        pollfd hangUp{silent.Get(), POLLIN, 0};
        QCOMPARE(poll(&hangUp, 1, 10000), 1);
        char ch;
        QCOMPARE(recv(silent.Get(), &ch, 1, MSG_DONTWAIT), ssize_t{0});

        first.terminate();
        if (!first.waitForFinished(10000))
            first.kill();
        first.waitForFinished(5000);
    }
};

} // namespace

QTEST_GUILESS_MAIN(CSecondStartTest)
#include "second_start_test.moc"
