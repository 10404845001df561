// The folder-tab strip as a widget: it takes its placeholder's place, and a
// click notifies only for another tab.
#include "controls/folder_tab_ctrl.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace nivlor;

namespace {

// One test walks the strip through its whole life: it takes over a placeholder, loads four tabs
// and is clicked. A signal spy counts what it reports, so a click that says nothing shows as an
// unchanged count.
class CFolderTabCtrlTest : public QObject {
    Q_OBJECT

private slots:
    void takesThePlaceholdersPlaceAndNotifiesOnlyForAnotherTab() {
        QWidget parent;
        parent.resize(600, 100);
        QLabel* pPlaceholder = new QLabel(&parent);
        pPlaceholder->setObjectName(QStringLiteral("control1006"));
        pPlaceholder->setGeometry(12, 60, 518, 21);
        CFolderTabCtrl* pTabs = new CFolderTabCtrl(&parent);
        pTabs->CreateFromStatic(pPlaceholder);
        pTabs->LoadTabs("  Network  \n  Registry  \n  Process  \n  Netstat  ");
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QCOMPARE(pTabs->objectName(), QStringLiteral("control1006"));
        // Position and width come from the placeholder, but the height is the strip's own and not
        // the placeholder's 21.
        QCOMPARE(pTabs->geometry(), QRect(12, 60, 518, CFolderTabCtrl::StripHeight(pTabs)));
        QCOMPARE(pTabs->Layout().Items().size(), std::size_t(4));

        QSignalSpy changes(pTabs, &CFolderTabCtrl::TabChanged);
        // The middle of a tab in the strip's own coordinates; half the bottom edge serves as the
        // height because the tabs start near the top.
        auto centre = [pTabs](int nTab) {
            const TabRect& rect = pTabs->Layout().Items()[nTab].m_rect;
            return QPoint((rect.m_nLeft + rect.m_nRight) / 2, rect.m_nBottom / 2);
        };
        // The selected tab and the gap after the last tab say nothing.
        QTest::mouseClick(pTabs, Qt::LeftButton, {}, centre(0));
        QTest::mouseClick(pTabs, Qt::LeftButton, {}, QPoint(pTabs->Layout().RightEdge() + 20, 5));
        QCOMPARE(changes.count(), 0);
        // Nor does the right button.
        QTest::mouseClick(pTabs, Qt::RightButton, {}, centre(2));
        QCOMPARE(changes.count(), 0);

        // Tab 0 was still selected, so this is a change. The signal carries the code first and the
        // new index second.
        QTest::mouseClick(pTabs, Qt::LeftButton, {}, centre(2));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).toInt(), FTN_TABCHANGED);
        QCOMPARE(changes.at(0).at(1).toInt(), 2);
        QCOMPARE(pTabs->GetSelectedItem(), 2);
        // Tab 2 is now the selected one, so a second click on it must leave the count at 1.
        QTest::mouseClick(pTabs, Qt::LeftButton, {}, centre(2));
        QCOMPARE(changes.count(), 1);
    }
};

} // namespace

QTEST_MAIN(CFolderTabCtrlTest)
#include "folder_tab_ctrl_test.moc"
