// The Network tab's log window: which items its context menu offers, and
// what each copy command puts on the clipboard.
#include "app/tabs/network_page.h"
#include "report/log_marks.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <vector>

using namespace nivlor;

namespace {

// The commands of a menu, separators as 0, and the grayed ones.
struct MenuShape {
    std::vector<int> m_anIds;
    std::vector<int> m_anGrayed;
};

// Reads a menu back through the command id that each action carries in its data. A separator goes
// into the id list as 0, which keeps the grouping comparable, but not into the grayed list.
MenuShape ShapeOf(QMenu& menu) {
    MenuShape shape;
    for (QAction* pAction : menu.actions()) {
        const int nId = pAction->isSeparator() ? 0 : pAction->data().toInt();
        shape.m_anIds.push_back(nId);
        if (!pAction->isSeparator() && !pAction->isEnabled())
            shape.m_anGrayed.push_back(nId);
    }
    return shape;
}

// Four commands and one separator, in menu order. The expected menus below all start with them,
// whatever is selected.
const std::vector<int> kFixedItems = {ID_LOG_COPY, ID_LOG_COPY_ALL, 0, ID_LOG_SELECT_ALL,
                                      ID_LOG_CLEAR};

// Expected ids of a menu with field commands: the fixed items, a separator, then the extra ones.
// With ID_LOG_COPY_TIME that makes 5 + 1 + 1 = 7 entries.
std::vector<int> WithExtra(std::vector<int> anExtra) {
    std::vector<int> anIds = kFixedItems;
    anIds.push_back(0);
    anIds.insert(anIds.end(), anExtra.begin(), anExtra.end());
    return anIds;
}

std::string Clipboard() {
    return QGuiApplication::clipboard()->text().toLatin1().toStdString();
}

const char* const kReport[] = {
    "---------------------------------------------------------------------------",
    "Type of attack: Back Orifice scanning",
    "Time: The time is Fri Dec 17 10:58:41 1999 [Local GMT bias +1:00]",
    "Source IP: 192.168.0.7 (gateway)",
    "Source IP: 192.168.0.7 ()",
    "Ports: 1042->80",
};

// Each test makes its own page, so lines and selection do not carry over. The clipboard and the
// mail marks belong to the whole process, so a test that depends on them sets them first.
class CLogWindowTest : public QObject {
    Q_OBJECT

private slots:
    void contextMenuOffersWhatTheSelectionCallsFor() {
        CNetworkPage page;
        QListWidget* pList = page.ListBox();
        {
            // With an empty log the fixed commands are still in the menu, but all of them are
            // gray.
            auto pMenu = page.MakeContextMenu();
            const MenuShape shape = ShapeOf(*pMenu);
            QCOMPARE(shape.m_anIds, kFixedItems);
            QCOMPARE(shape.m_anGrayed, (std::vector<int>{ID_LOG_COPY, ID_LOG_COPY_ALL,
                                                         ID_LOG_SELECT_ALL, ID_LOG_CLEAR}));
        }
        for (const char* pszLine : kReport)
            page.GetLogWindow().AppendLine(pszLine);

        struct Case {
            std::vector<int> m_anSelected;
            std::vector<int> m_anIds;
        };
        const Case aCases[] = {
            {{}, kFixedItems},
            {{0}, kFixedItems},                                  // a separator line
            {{1}, kFixedItems},                                  // the type of attack
            {{2}, WithExtra({ID_LOG_COPY_TIME})},                // Time
            {{3}, WithExtra({ID_LOG_COPY_IP, ID_LOG_COPY_DNS})}, // Source IP
            {{5}, WithExtra({ID_LOG_COPY_PORTS})},               // Ports
            {{3, 4}, kFixedItems},                               // two Source IP lines
        };
        for (const Case& c : aCases) {
            // Select adds a row to the selection instead of replacing it, which is how {3, 4} gets
            // two rows. The rows of the case before must therefore be cleared first.
            pList->clearSelection();
            for (int nLine : c.m_anSelected) {
                pList->setCurrentRow(nLine, QItemSelectionModel::Select);
            }
            auto pMenu = page.MakeContextMenu();
            const MenuShape shape = ShapeOf(*pMenu);
            QCOMPARE(shape.m_anIds, c.m_anIds);
            // Once the log has lines nothing is gray, not even Copy in the first case, where no
            // line is selected.
            QVERIFY(shape.m_anGrayed.empty());
        }
    }

    void copyCommandsPutTheLinesFieldsOnTheClipboard() {
        CNetworkPage page;
        struct Case {
            const char* m_pszLine;
            int m_nCommand;
            const char* m_pszCopied;
        };
        const Case aCases[] = {
            {kReport[2], ID_LOG_COPY_TIME,
             "The time is Fri Dec 17 10:58:41 1999 [Local GMT bias +1:00]"},
            {kReport[3], ID_LOG_COPY_IP, "192.168.0.7"},
            {kReport[3], ID_LOG_COPY_DNS, "gateway"},
            {kReport[4], ID_LOG_COPY_DNS, ""},
            {kReport[5], ID_LOG_COPY_PORTS, "1042->80"},
        };
        for (const Case& c : aCases) {
            // A known text goes in first, so that the case expecting an empty result can tell an
            // emptied clipboard from one that was never written.
            QGuiApplication::clipboard()->setText(QStringLiteral("before"));
            // The page's list is empty here: the field is taken from the line passed in, not from
            // a selection.
            page.RunCommand(c.m_nCommand, c.m_pszLine);
            QCOMPARE(Clipboard(), std::string(c.m_pszCopied));
        }
    }

    void copyTakesTheFirst500SelectedLinesAndCopyAllEveryLine() {
        CNetworkPage page;
        // 100 lines more than Copy takes, so that the limit shows.
        for (int n = 0; n < 600; ++n)
            page.GetLogWindow().AppendLine("line " + std::to_string(n));
        // With no line selected Copy gives the empty text.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        page.RunCommand(ID_LOG_COPY, "");
        QCOMPARE(Clipboard(), std::string());

        page.RunCommand(ID_LOG_SELECT_ALL, "");
        // The limit lies in the copying, not in the selecting: all 600 lines are selected.
        QCOMPARE(page.ListBox()->selectedItems().size(), 600);
        page.RunCommand(ID_LOG_COPY, "");
        std::string strExpected;
        for (int n = 0; n < 500; ++n)
            strExpected += "line " + std::to_string(n) + "\r\n";
        QCOMPARE(Clipboard(), strExpected);

        CNetworkPage three;
        for (const char* pszLine : {"a", "b", "c"})
            three.GetLogWindow().AppendLine(pszLine);
        // Nothing is selected on this page, so the three lines come from the log itself.
        three.RunCommand(ID_LOG_COPY_ALL, "");
        QCOMPARE(Clipboard(), std::string("a\r\nb\r\nc\r\n"));
    }

    void clearLogResetsTheMailMarks() {
        CNetworkPage page;
        page.GetLogWindow().AppendLine("x");
        // Both marks get values other than the expected ones, so that only the clearing can
        // account for the result.
        g_bBannerInLog = true;
        g_nFirstUnmailedLine = 1;
        page.RunCommand(ID_LOG_CLEAR, "");
        QCOMPARE(page.ListBox()->count(), 0);
        QVERIFY(!g_bBannerInLog);
        QCOMPARE(g_nFirstUnmailedLine.load(), 0);
    }
};

} // namespace

QTEST_MAIN(CLogWindowTest)
#include "log_window_test.moc"
