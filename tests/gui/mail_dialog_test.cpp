// The Mail dialog's keyboard: Ctrl+Enter in any field asks "Send mail?", and
// No sends nothing and leaves the field as it was.
#include "app/dialogs/mail_dialog.h"
#include "app/common/resource_pictures.h"
#include "report/log_marks.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace nivlor;

namespace {

// The dialog runs against a recorded log and scripted answers, so the question can be checked
// without a real message box.
class CMailDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InitResourcePictures(); }

    void ctrlEnterAnsweredNoSendsNothing() {
        // Declared first and so destroyed last: the dialog below is gone before the temporary
        // registry is.
        test::TempRegistry registry;
        // A log without the start-up lines.
        g_bBannerInLog = false;
        // The marks are process-wide, so the test sets both itself instead of relying on what they
        // held before.
        g_nFirstUnmailedLine = 0;
        test::CRecordingLogWindow log;
        log.AppendLine("Source IP: 10.1.2.3 (host.example.org)");
        test::CScriptedPrompts prompts;
        // Made after the line is in the log, since the body is checked right away for that line.
        CMailDialog dialog(prompts, log);
        auto* pTo = dialog.findChild<QLineEdit*>(QStringLiteral("control1036"));
        auto* pBody = dialog.findChild<QPlainTextEdit*>(QStringLiteral("control1037"));
        auto* pStatus = dialog.findChild<QPlainTextEdit*>(QStringLiteral("control1033"));
        QCOMPARE(pTo->text(), QStringLiteral("Support <abuse@example.org>"));
        QVERIFY(pBody->toPlainText().contains(QStringLiteral("Source IP: 10.1.2.3")));
        QCOMPARE(pStatus->toPlainText(),
                 QStringLiteral("Press 'Send' button to complete operation"));
        const QString strBody = pBody->toPlainText();
        // The casts give both list entries one type; without them the loop's type could not be
        // deduced from two different pointers.
        for (QWidget* pField : {static_cast<QWidget*>(pTo), static_cast<QWidget*>(pBody)}) {
            // One answer is queued for each key press, and the two questions counted below match
            // the two fields.
            prompts.QueueAnswer(MessageResult::No);
            QTest::keyClick(pField, Qt::Key_Return, Qt::ControlModifier);
        }
        QCOMPARE(prompts.Shown().size(), std::size_t(2));
        QCOMPARE(prompts.Shown()[0].m_strText, std::string("Send mail?"));
        QCOMPARE(prompts.Shown()[0].m_strCaption, std::string("Nivlor"));
        QVERIFY(prompts.Shown()[0].m_nButtons == MessageButtons::YesNo);
        QVERIFY(prompts.Shown()[0].m_nIcon == MessageIcon::Question);
        // An unchanged body shows that Ctrl+Enter added no line break, and the unchanged status
        // that no sending began.
        QCOMPARE(pBody->toPlainText(), strBody);
        QCOMPARE(pStatus->toPlainText(),
                 QStringLiteral("Press 'Send' button to complete operation"));
    }
};

} // namespace

QTEST_MAIN(CMailDialogTest)
#include "mail_dialog_test.moc"
