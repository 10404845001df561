// Opening the work folder's documents under the off-screen platform: a
// desktop without a program for the file, and one whose xdg-open fails, each
// bring a message box that names the file; one whose xdg-open hands it on
// brings none.
#include "app/window/desktop_documents.h"
#include "support/test_host.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using namespace nivlor;

namespace {

class CDesktopDocumentsTest : public QObject {
    Q_OBJECT

private slots:
    void aFailureNamesTheFile_data();
    void aFailureNamesTheFile();
};

void CDesktopDocumentsTest::aFailureNamesTheFile_data() {
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("reported");
    // No xdg-open at all: Qt's own services on this platform open nothing.
    QTest::newRow("no program") << QString() << true;
    // xdg-open's status when no program is set for the file.
    QTest::newRow("xdg-open fails") << QStringLiteral("exit 3") << true;
    QTest::newRow("xdg-open hands it on") << QStringLiteral("exit 0") << false;
}

void CDesktopDocumentsTest::aFailureNamesTheFile() {
    QFETCH(QString, opener);
    QFETCH(bool, reported);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString strSavedPath = qEnvironmentVariable("PATH");
    const QString strSavedDir = QDir::currentPath();
    QDir::setCurrent(folder.path());
    if (!opener.isEmpty()) {
        const std::string strScript = folder.filePath(QStringLiteral("xdg-open")).toStdString();
        std::ofstream(strScript) << "#!/bin/sh\n" << opener.toStdString() << "\n";
        chmod(strScript.c_str(), 0755);
    }
    qputenv("PATH", folder.path().toLocal8Bit());

    test::CScriptedPrompts prompts;
    QObject context;
    ViewLogFile(prompts, &context);
    const std::string strPath = folder.filePath(QStringLiteral("nivlor.log")).toStdString();
    if (reported) {
        QTRY_COMPARE(prompts.Shown().size(), std::size_t(1));
        QCOMPARE(prompts.Shown()[0].m_strText, NoProgramToOpenText(strPath));
        QVERIFY(prompts.Shown()[0].m_strText.find(strPath) != std::string::npos);
    } else {
        QTest::qWait(300);
        QVERIFY(prompts.Shown().empty());
    }
    qputenv("PATH", strSavedPath.toLocal8Bit());
    QDir::setCurrent(strSavedDir);
}

} // namespace

QTEST_MAIN(CDesktopDocumentsTest)
#include "desktop_documents_test.moc"
