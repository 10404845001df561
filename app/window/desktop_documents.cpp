/*
 * Opens a file in the desktop's program for it and tells the user when that fails. OpenDocument
 * starts xdg-open and returns at once, so failures arrive later through the process's signals;
 * without xdg-open it asks Qt and knows the result directly. Both ways report through
 * ReportNoProgram.
 */
#include "app/window/desktop_documents.h"

#include "app/common/shell_trace.h"
#include "settings/settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

namespace nivlor {

namespace {

void ReportNoProgram(const QString& strPath, IPrompts& prompts) {
    qCDebug(lcShell).noquote() << "no program opened" << strPath;
    prompts.MessageBox(NoProgramToOpenText(strPath.toStdString()), kAppName, MessageButtons::Ok,
                       MessageIcon::Exclamation);
}

} // namespace

std::string NoProgramToOpenText(const std::string& strPath) {
    return "Cannot open " + strPath + ":\nno program is set to open this file.";
}

void OpenDocument(const char* pszFileName, IPrompts& prompts, QObject* pContext) {
    // A relative name is resolved against the current directory; an absolute one stays as it is.
    const QString strPath = QDir::current().absoluteFilePath(QString::fromLatin1(pszFileName));
    const QString strOpener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (strOpener.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(strPath)))
            ReportNoProgram(strPath, prompts);
        return;
    }
    // xdg-open ends once it has handed the file on, with an error status
    // when no program is set for it or the one set would not start.
    auto* pProcess = new QProcess(pContext);
    pProcess->setProgram(strOpener);
    pProcess->setArguments({strPath});
    pProcess->setStandardOutputFile(QProcess::nullDevice());
    pProcess->setStandardErrorFile(QProcess::nullDevice());
    // With pContext as receiver, the handler is dropped when that object goes. Until then prompts
    // must stay alive, as it is captured by reference.
    QObject::connect(pProcess, &QProcess::finished, pContext,
                     [pProcess, strPath, &prompts](int nExitCode, QProcess::ExitStatus nStatus) {
                         // The process is the sender of the running signal, so its deletion waits
                         // for the event loop.
                         pProcess->deleteLater();
                         if (nStatus != QProcess::NormalExit || nExitCode != 0)
                             ReportNoProgram(strPath, prompts);
                     });
    QObject::connect(pProcess, &QProcess::errorOccurred, pContext,
                     [pProcess, strPath, &prompts](QProcess::ProcessError nError) {
                         // A process that crashes also emits finished, which reports it. One that
                         // failed to start does not, so only that case is handled here and the
                         // user sees one message.
                         if (nError != QProcess::FailedToStart)
                             return;
                         pProcess->deleteLater();
                         ReportNoProgram(strPath, prompts);
                     });
    // Both handlers are connected before the start, so that an early failure is not missed.
    pProcess->start();
}

void OpenHelpTopics(IPrompts& prompts, QObject* pContext) {
    OpenDocument(kHelpFileName, prompts, pContext);
}

void ViewLogFile(IPrompts& prompts, QObject* pContext) {
    OpenDocument(kLogFileName, prompts, pContext);
}

} // namespace nivlor
