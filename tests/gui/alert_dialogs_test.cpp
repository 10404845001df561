// The alert dialogs' windows as the monitor thread meets them: asked from
// another thread, which waits until the user answers; their buttons, the
// default one, Escape and the window that stays on top.
#include "app/dialogs/alert_dialog_windows.h"
#include "app/host/gui_prompts.h"
#include "app/common/resource_pictures.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

using namespace nivlor;

namespace {

QPushButton* Button(QDialog* pDialog, int nId) {
    return pDialog->findChild<QPushButton*>(QStringLiteral("control%1").arg(nId));
}

// What the user saw of a dialog before answering it.
struct SeenDialog {
    QString m_strTitle;
    QString m_strText;
    Qt::WindowFlags m_flags;
    QStringList m_astrButtons;
    bool m_bFirstIsDefault = false;
    // The asking thread had not gone on after the dialog had stood open a while.
    bool m_bCallerWaited = false;
};

// Runs fnAsk on a thread of its own, as the monitor thread asks, and answers
// the dialog it opens with fnAnswer once it has stood open for 100 ms. The
// dialog runs in a nested loop, so it is looked at from a timer inside it.
SeenDialog AskAndAnswer(const std::function<void()>& fnAsk, int nTextId,
                        const std::function<void(QDialog*)>& fnAnswer) {
    std::atomic<bool> bAnswered{false};
    SeenDialog seen;
    int nTicksOpen = 0;
    int nTicks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // At most 10 s in all.
        if (++nTicks > 500) {
            timer.stop();
            return;
        }
        auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!pDialog || ++nTicksOpen < 5)
            return;
        timer.stop();
        seen.m_strTitle = pDialog->windowTitle();
        seen.m_flags = pDialog->windowFlags();
        if (auto* pText = pDialog->findChild<QLabel*>(QStringLiteral("control%1").arg(nTextId)))
            seen.m_strText = pText->text();
        for (int nId : {1, 3, 2})
            if (QPushButton* pButton = Button(pDialog, nId))
                seen.m_astrButtons << pButton->text();
        seen.m_bFirstIsDefault = Button(pDialog, 1) && Button(pDialog, 1)->isDefault();
        seen.m_bCallerWaited = !bAnswered;
        fnAnswer(pDialog);
    });
    timer.start();
    std::thread monitor([&] {
        fnAsk();
        bAnswered = true;
    });
    // The join below waits for the asking thread whatever this wait saw.
    (void)QTest::qWaitFor([&] { return bAnswered.load(); }, 10000);
    timer.stop();
    monitor.join();
    return seen;
}

class CAlertDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InitResourcePictures(); }

    void disinfectDialogBlocksTheAskingThreadUntilAnswered() {
        CGuiPrompts prompts(qApp);
        struct Case {
            const char* m_pszName;
            std::function<void(QDialog*)> m_fnAnswer;
            DisinfectDialogAnswer m_nAnswer;
        };
        const Case aCases[] = {
            {"Disinfect", [](QDialog* p) { Button(p, 1)->click(); },
             DisinfectDialogAnswer::Disinfect},
            {"Enter", [](QDialog* p) { QTest::keyClick(p, Qt::Key_Return); },
             DisinfectDialogAnswer::Disinfect},
            {"Disconnect", [](QDialog* p) { Button(p, 3)->click(); },
             DisinfectDialogAnswer::Disconnect},
            {"Cancel", [](QDialog* p) { Button(p, 2)->click(); }, DisinfectDialogAnswer::Cancel},
            {"Escape", [](QDialog* p) { QTest::keyClick(p, Qt::Key_Escape); },
             DisinfectDialogAnswer::Cancel},
            {"closed", [](QDialog* p) { p->close(); }, DisinfectDialogAnswer::Cancel},
        };
        for (const Case& c : aCases) {
            std::optional<DisinfectDialogAnswer> answer;
            const SeenDialog seen = AskAndAnswer(
                [&] {
                    answer = prompts.RunDisinfectDialog("Trojan found: C:\\WINDOWS\\PATCH.EXE");
                },
                IDC_DISINFECT_TEXT, c.m_fnAnswer);
            QVERIFY2(seen.m_bCallerWaited, c.m_pszName);
            QCOMPARE(seen.m_strTitle, QStringLiteral("Nivlor Alert"));
            QCOMPARE(seen.m_strText, QStringLiteral("Trojan found: C:\\WINDOWS\\PATCH.EXE"));
            QCOMPARE(seen.m_astrButtons, (QStringList{"Disinfect", "Disconnect", "Cancel"}));
            QVERIFY(seen.m_bFirstIsDefault);
            QVERIFY(seen.m_flags & Qt::WindowStaysOnTopHint);
            QVERIFY(seen.m_flags & Qt::WindowSystemMenuHint);
            QVERIFY2(answer == c.m_nAnswer, c.m_pszName);
        }
    }

    void alertDialogGivesDisconnectOrContinue() {
        CGuiPrompts prompts(qApp);
        const std::pair<Qt::Key, AlertDialogAnswer> aCases[] = {
            {Qt::Key_Return, AlertDialogAnswer::Disconnect},
            {Qt::Key_Escape, AlertDialogAnswer::Continue},
        };
        for (const auto& [nKey, nAnswer] : aCases) {
            std::optional<AlertDialogAnswer> answer;
            const Qt::Key nPressed = nKey;
            const SeenDialog seen = AskAndAnswer(
                [&] { answer = prompts.RunAlertDialog("Cannot remove"); }, IDC_ALERT_TEXT,
                [nPressed](QDialog* p) { QTest::keyClick(p, nPressed); });
            QVERIFY(seen.m_bCallerWaited);
            QCOMPARE(seen.m_strTitle, QStringLiteral("Nivlor Alert"));
            QCOMPARE(seen.m_strText, QStringLiteral("Cannot remove"));
            QCOMPARE(seen.m_astrButtons, (QStringList{"Disconnect", "Continue"}));
            QVERIFY(seen.m_bFirstIsDefault);
            QVERIFY(seen.m_flags & Qt::WindowStaysOnTopHint);
            // No system menu.
            QVERIFY(!(seen.m_flags & Qt::WindowSystemMenuHint));
            QVERIFY(answer == nAnswer);
        }
    }
};

} // namespace

QTEST_MAIN(CAlertDialogsTest)
#include "alert_dialogs_test.moc"
