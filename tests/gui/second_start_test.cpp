// The real program started twice on one registry: the second start asks the
// first to come forward and exits at once, with status 0 and no window.
#include "platform/instance_lock.h"
#include "settings/profile.h"
#include "support/temp_registry.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace nivlor;

namespace {

constexpr const char* kProgram = NIVLOR_BINARY_DIR "/app/nivlor";

// True once a process other than this one holds the registry's lock (at most 20 s).
bool WaitUntilLocked(const std::string& strRegistry) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 20000) {
        pid_t pid = fork();
        if (pid == 0) {
            CInstanceLock lock;
            _exit(lock.Acquire(strRegistry) ? 1 : 0);
        }
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        if (WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
            return true;
        QTest::qWait(50);
    }
    return false;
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
        QVERIFY(WaitUntilLocked(registry.DatabasePath()));

        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QString::fromLatin1(kProgram), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // No window of its own: it never shows or traces anything.
        QCOMPARE(second.readAllStandardError().trimmed(), QByteArray());
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        if (!first.waitForFinished(10000))
            first.kill();
        first.waitForFinished(5000);
    }
};

} // namespace

QTEST_GUILESS_MAIN(CSecondStartTest)
#include "second_start_test.moc"
