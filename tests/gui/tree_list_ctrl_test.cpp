// The tree list: rows in insertion order and collapsed, and the tooltip's
// rule: only a cell too narrow for its text is cut.
#include "controls/tree_list_ctrl.h"

#include <QTest>

using namespace nivlor;

namespace {

// Works on one real, shown tree, because the cut test depends on laid-out column widths and on the
// font. The rows' text is set before the window is exposed.
class CTreeListCtrlTest : public QObject {
    Q_OBJECT

private slots:
    void keepsInsertionOrderCollapsedAndKnowsCutCells() {
        CTreeListCtrl tree;
        tree.SetColumn(0, QStringLiteral("Title"), 60);
        tree.SetColumn(1, QStringLiteral("Value"), 400);
        tree.resize(500, 300);
        // Both levels are filled against alphabetical order, zulu before alpha and b before a, so
        // a tree that sorts its rows would fail the order checks.
        QTreeWidgetItem* pZulu = tree.InsertItem(QStringLiteral("zulu"), nullptr, -1);
        QTreeWidgetItem* pAlpha = tree.InsertItem(QStringLiteral("alpha"), nullptr, -1);
        QTreeWidgetItem* pChild = tree.InsertItem(QStringLiteral("b"), pZulu, -1);
        tree.InsertItem(QStringLiteral("a"), pZulu, -1);
        pChild->setText(1, QStringLiteral("short"));
        pAlpha->setText(0, QStringLiteral("a title far too long for sixty pixels"));
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));

        QCOMPARE(tree.topLevelItem(0), pZulu);
        QCOMPARE(tree.topLevelItem(1), pAlpha);
        QCOMPARE(pZulu->child(0)->text(0), QStringLiteral("b"));
        QCOMPARE(pZulu->child(1)->text(0), QStringLiteral("a"));
        QVERIFY(!pZulu->isExpanded());
        QVERIFY(tree.IsCellCut(tree.indexFromItem(pAlpha, 0)));
        QVERIFY(!tree.IsCellCut(tree.indexFromItem(pZulu, 0)));
        // The child has no laid-out row while its parent is collapsed, so zulu is opened before a
        // cell of the child is measured.
        tree.expandItem(pZulu);
        QVERIFY(!tree.IsCellCut(tree.indexFromItem(pChild, 1)));
        // To fit 400 pixels, 200 letters would have to be 2 pixels wide each.
        pChild->setText(1, QString(200, QLatin1Char('x')));
        QVERIFY(tree.IsCellCut(tree.indexFromItem(pChild, 1)));
    }
};

} // namespace

QTEST_MAIN(CTreeListCtrlTest)
#include "tree_list_ctrl_test.moc"
