// The Process tab over the real process list: its columns and rows, and
// that only a process row, and only after Yes, can be ended.
#include "app/tabs/process_page.h"
#include "support/test_host.h"

#include <QTest>
#include <unistd.h>

using namespace nivlor;

namespace {

// This test's own process row.
QTreeWidgetItem* OwnRow(CTreeListCtrl* pList) {
    const QString strId = QString::number(getpid());
    for (int n = 0; n < pList->topLevelItemCount(); ++n) {
        QTreeWidgetItem* pRow = pList->topLevelItem(n);
        if (pRow->childCount() > 0 && pRow->child(0)->text(1) == strId)
            return pRow;
    }
    return nullptr;
}

class CProcessPageTest : public QObject {
    Q_OBJECT

private slots:
    void listsProcessesWithCollapsedDetailRows() {
        test::CScriptedPrompts prompts;
        CProcessPage page(prompts);
        page.InitPage();
        CTreeListCtrl* pList = page.List();
        QCOMPARE(pList->columnCount(), 5);
        QCOMPARE(pList->headerItem()->text(0), QStringLiteral("Process name"));
        QCOMPARE(pList->headerItem()->text(4), QStringLiteral("Component"));
        QCOMPARE(pList->columnWidth(0), 137);
        QTreeWidgetItem* pOwn = OwnRow(pList);
        QVERIFY(pOwn);
        QCOMPARE(pOwn->text(0), QStringLiteral("test_gui_process_page"));
        QVERIFY(!pOwn->isExpanded());
        QCOMPARE(pOwn->child(0)->text(0), QStringLiteral("Process ID"));
        QCOMPARE(pOwn->child(1)->text(0), QStringLiteral("Full Path"));
        QVERIFY(pOwn->child(1)->text(1).endsWith(QStringLiteral("/test_gui_process_page")));
        // The path is cut in its middle, so that the file name stays in sight.
        QVERIFY(pOwn->child(1)->data(1, Qt::UserRole + 1).toBool());
        QVERIFY(pList->currentItem() == pList->topLevelItem(0));
    }

    void endsNothingForADetailRowOrAfterNo() {
        test::CScriptedPrompts prompts;
        CProcessPage page(prompts);
        page.InitPage();
        CTreeListCtrl* pList = page.List();
        const int nRows = pList->topLevelItemCount();
        QTreeWidgetItem* pOwn = OwnRow(pList);
        QVERIFY(pOwn);

        // A detail row: not even the question.
        pList->setCurrentItem(pOwn->child(0));
        page.EndSelectedProcess();
        QVERIFY(prompts.Shown().empty());
        QCOMPARE(pList->topLevelItemCount(), nRows);

        // The process row, answered No: the row and the process stay.
        prompts.QueueAnswer(MessageResult::No);
        pList->setCurrentItem(pOwn);
        page.EndSelectedProcess();
        QCOMPARE(prompts.Shown().size(), std::size_t(1));
        QCOMPARE(prompts.Shown()[0].m_strText,
                 std::string("Are you sure you want to terminate this process?\nThis could "
                             "result a data loss and make your system unstable. "));
        QCOMPARE(pList->topLevelItemCount(), nRows);
        QVERIFY(OwnRow(pList) == pOwn);
    }
};

} // namespace

QTEST_MAIN(CProcessPageTest)
#include "process_page_test.moc"
