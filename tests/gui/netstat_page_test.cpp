// The Netstat tab's list filled by a walk on its worker thread: four
// columns, the rows in walk order, and Refresh emptying the list first.
#include "app/tabs/netstat_page.h"
#include "settings/profile.h"
#include "support/temp_registry.h"

#include <QHeaderView>

#include <QTest>

using namespace nivlor;

namespace {

// An agent whose TCP table holds one listener on 10.0.0.5:4444 and whose UDP
// table is empty.
SnmpExtensionLoader OneListenerAgent() {
    // The agent keeps no state: each answer follows from the name asked for alone, so one loader
    // serves repeated walks.
    return [](SnmpExtensionEntryPoints& entryPoints, DWORD&) {
        entryPoints.m_pfnSnmpExtensionInit = [](DWORD) { return true; };
        // The request byte is ignored and each query answered as a get-next: the name in the
        // binding is replaced by its successor.
        entryPoints.m_pfnSnmpExtensionQuery = [](BYTE, SnmpVarBindList& varBinds,
                                                 AsnInteger32& nStatus, AsnInteger32&) {
            nStatus = SNMP_ERRORSTATUS_NOERROR;
            SnmpVarBind& bind = varBinds.front();
            const AsnObjectIdentifier tcpEntry = {1, 3, 6, 1, 2, 1, 6, 13, 1};
            const AsnObjectIdentifier index = {10, 0, 0, 5, 4444, 0, 0, 0, 0, 0};
            // The size is tested first because the table's prefix takes nine parts and the column
            // is read from the tenth.
            const bool bInTcp = bind.m_name.size() >= 10 &&
                                std::equal(tcpEntry.begin(), tcpEntry.end(), bind.m_name.begin());
            const std::uint32_t nColumn = bInTcp ? bind.m_name[9] : 0;
            const bool bAtColumnStart = bind.m_name.size() == 10;
            // Past column 5, or for a name outside the TCP table such as a UDP one, the name jumps
            // beyond both tables, which ends the walk there.
            if (!bInTcp || (!bAtColumnStart && nColumn == 5)) {
                bind.m_name = {1, 3, 6, 1, 2, 1, 8};
                return true;
            }
            // The next column's one instance.
            const std::uint32_t nNext = bAtColumnStart ? nColumn : nColumn + 1;
            // Asked for column 3 alone, the agent answers with column 3's instance and 4444; asked
            // for that instance, it goes on to column 4.
            bind.m_name = tcpEntry;
            bind.m_name.push_back(nNext);
            bind.m_name.insert(bind.m_name.end(), index.begin(), index.end());
            bind.m_value = AsnAny{};
            switch (nNext) {
            case 1:
                bind.m_value.m_asnType = ASN_INTEGER;
                bind.m_value.m_nNumber = 2;
                break;
            case 2:
                bind.m_value.m_asnType = ASN_IPADDRESS;
                bind.m_value.m_abAddress = {10, 0, 0, 5};
                break;
            case 3:
                bind.m_value.m_asnType = ASN_INTEGER;
                bind.m_value.m_nNumber = 4444;
                break;
            default:
                bind.m_value.m_asnType = nNext == 4 ? ASN_IPADDRESS : ASN_INTEGER;
                break;
            }
            return true;
        };
        return true;
    };
}

QStringList RowTexts(QTreeWidgetItem* pRow) {
    QStringList astrTexts;
    for (int n = 0; n < 4; ++n)
        astrTexts << pRow->text(n);
    return astrTexts;
}

class CNetstatPageTest : public QObject {
    Q_OBJECT

private slots:
    // Of the stored "80,150,x" the third width is no number, so that column falls back to 170. The
    // last column has no stored width, since it takes the space left over.
    void theLastColumnStretchesAndTheWidthsSetAreKept() {
        test::TempRegistry registry;
        WriteProfileString("21e", "NetstatColumns", "80,150,x");
        {
            CNetstatPage page(OneListenerAgent());
            page.resize(900, 300);
            page.show();
            QTreeWidget* pList = page.List();
            QVERIFY(pList->header()->stretchLastSection());
            QCOMPARE(pList->columnWidth(0), 80);
            QCOMPARE(pList->columnWidth(1), 150);
            QCOMPARE(pList->columnWidth(2), 170);
            // The last column reaches the list's right edge.
            QTRY_COMPARE(pList->header()->sectionViewportPosition(3) + pList->columnWidth(3),
                         pList->viewport()->width());
            // The user drags the first column wider.
            pList->header()->resizeSection(0, 99);
            // The page is destroyed at the end of this block, so the profile is read only once it
            // has gone.
            page.WaitForWalks();
        }
        QCOMPARE(GetProfileString("21e", "NetstatColumns", ""), std::string("99,150,170"));
        CNetstatPage again(OneListenerAgent());
        QCOMPARE(again.List()->columnWidth(0), 99);
    }
    void aWalkFillsTheFourColumnsFromItsThread() {
        CNetstatPage page(OneListenerAgent());
        QTreeWidget* pList = page.List();
        QCOMPARE(pList->columnCount(), 4);
        QCOMPARE(pList->headerItem()->text(0), QStringLiteral("Protocol"));
        QCOMPARE(pList->headerItem()->text(3), QStringLiteral("State"));
        QCOMPARE(pList->columnWidth(1), 170);
        page.InitPage(false, false);
        // The rows come from another thread, so they can be counted only after this wait.
        page.WaitForWalks();
        QCOMPARE(pList->topLevelItemCount(), 1);
        QCOMPARE(RowTexts(pList->topLevelItem(0)),
                 (QStringList{"TCP", "10.0.0.5:4444", "0.0.0.0:0", "LISTENING"}));
        // Only established connections: the listener goes.
        page.Refresh(false, true);
        page.WaitForWalks();
        // The count falls from 1 to 0: the row of the first walk was removed, not just left
        // without a successor.
        QCOMPARE(pList->topLevelItemCount(), 0);
        page.Refresh(false, false);
        page.WaitForWalks();
        QCOMPARE(pList->topLevelItemCount(), 1);
    }
};

} // namespace

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(CNetstatPageTest)
#include "netstat_page_test.moc"
