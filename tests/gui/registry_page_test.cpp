// The Registry tab on a temporary registry store: the rows of its watched
// locations with "empty..." under one that records nothing, which rows can
// be deleted, what a deletion leaves, and the monitor's timer, whose
// accepted items reach the tree.
#include "app/common/resource_pictures.h"
#include "app/tabs/registry_page.h"
#include "inspect/registry_snapshot.h"
#include "platform/win32/registry_key.h"
#include "settings/settings.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <QTest>
#include <cstdlib>
#include <filesystem>

using namespace nivlor;

namespace {

// Path below HKEY_LOCAL_MACHINE. The key is opened by this path, while the watch entry in init()
// spells the root out in front of it as text.
constexpr const char* kRunPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kOncePath = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// The byte count takes in the terminating NUL, which belongs to REG_SZ data: "/usr/bin/agent" has
// 14 characters and is stored as 15 bytes.
void SetString(HKEY hKey, const std::string& strName, const std::string& strData) {
    RegSetValueEx(hKey, strName.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(strData.c_str()),
                  static_cast<DWORD>(strData.size() + 1));
}

// Asks the registry through a newly opened handle, so the answer doesn't depend on what the tree
// shows. A key that can't be opened also gives false; init() creates it, so here false means the
// value is gone.
bool RunValueExists(const std::string& strName) {
    CRegKeyHandle key;
    RegValue value;
    return key.Open(HKEY_LOCAL_MACHINE, kRunPath, KEY_READ) == ERROR_SUCCESS &&
           ReadValue(key.Get(), strName, value) == ERROR_SUCCESS;
}

// Joins the two columns as "name=value" in row order. The placeholder, whose value column is
// blank, becomes "empty...=" and so can't be mistaken for the real item "empty...=not a
// placeholder".
QStringList Children(QTreeWidgetItem* pRow) {
    QStringList astrTexts;
    for (int n = 0; n < pRow->childCount(); ++n)
        astrTexts << pRow->child(n)->text(0) + QLatin1Char('=') + pRow->child(n)->text(1);
    return astrTexts;
}

class CRegistryPageTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function. A watch entry's value name holds the row's
    // caption and its kind, split by a semicolon, and its data holds the location: "Machine
    // Run;REG_VAL" shows up as the row "Machine Run".
    void init() {
        // Has to come first, as the keys below are meant to land in this store.
        m_pRegistry = std::make_unique<test::TempRegistry>();
        CRegKeyHandle watch, run, once;
        QCOMPARE(watch.Create(HKEY_CURRENT_USER, kRegistryMonitorKey, KEY_ALL_ACCESS),
                 ERROR_SUCCESS);
        SetString(watch.Get(), "Machine Run;REG_VAL",
                  std::string("HKEY_LOCAL_MACHINE\\") + kRunPath);
        SetString(watch.Get(), "Machine Run Once;REG_VAL",
                  std::string("HKEY_LOCAL_MACHINE\\") + kOncePath);
        QCOMPARE(run.Create(HKEY_LOCAL_MACHINE, kRunPath, KEY_ALL_ACCESS), ERROR_SUCCESS);
        // Created but given no values, which is what brings up the placeholder under its row.
        QCOMPARE(once.Create(HKEY_LOCAL_MACHINE, kOncePath, KEY_ALL_ACCESS), ERROR_SUCCESS);
        SetString(run.Get(), "agent", "/usr/bin/agent");
        // A real value bearing the placeholder's text, so code that told the two apart by name
        // alone would fail the tests.
        SetString(run.Get(), "empty...", "not a placeholder");
    }
    // Runs after each test function, a failed one included. The location count is a global that
    // outlives the page, so it is zeroed before the next test fills a new store.
    void cleanup() {
        g_nLocations = 0;
        m_pRegistry.reset();
    }

    void showsEachLocationWithItsItemsOrThePlaceholder() {
        test::CScriptedPrompts prompts;
        CRegistryPage page(prompts);
        page.InitPage();
        CTreeListCtrl* pList = page.List();
        QCOMPARE(pList->headerItem()->text(0), QStringLiteral("Key/Parameter"));
        QCOMPARE(pList->headerItem()->text(1), QStringLiteral("Value"));
        QCOMPARE(pList->topLevelItemCount(), 2);
        QTreeWidgetItem* pRun = pList->topLevelItem(0);
        QTreeWidgetItem* pOnce = pList->topLevelItem(1);
        QCOMPARE(pRun->text(0), QStringLiteral("Machine Run"));
        QCOMPARE(Children(pRun),
                 (QStringList{"agent=/usr/bin/agent", "empty...=not a placeholder"}));
        QCOMPARE(Children(pOnce), QStringList{"empty...="});
        QVERIFY(!pRun->isExpanded());
        QVERIFY(page.IsMonitorTimerActive());
        page.OnClose();
        QVERIFY(!page.IsMonitorTimerActive());
    }

    void deletesOnlyItemRowsAndOnlyAfterYes() {
        test::CScriptedPrompts prompts;
        CRegistryPage page(prompts);
        page.InitPage();
        CTreeListCtrl* pList = page.List();
        // DeleteSelectedEntry() takes no argument and works on the current row, so the row has to
        // be made current first.
        auto deleteRow = [&](QTreeWidgetItem* pRow) {
            pList->setCurrentItem(pRow);
            page.DeleteSelectedEntry();
        };
        // A location row and the placeholder: not even the question.
        deleteRow(pList->topLevelItem(0));
        deleteRow(pList->topLevelItem(1)->child(0));
        QVERIFY(prompts.Shown().empty());

        // No changes nothing.
        prompts.QueueAnswer(MessageResult::No);
        deleteRow(pList->topLevelItem(0)->child(0));
        QCOMPARE(prompts.Shown().size(), std::size_t(1));
        QCOMPARE(prompts.Shown()[0].m_strText, std::string("Delete this value?"));
        // The registry and the tree are checked separately, since either could change without the
        // other.
        QVERIFY(RunValueExists("agent"));
        QCOMPARE(pList->topLevelItem(0)->childCount(), 2);

        // An item really named "empty..." with a value, then the last one: the
        // placeholder is left.
        prompts.QueueAnswer(MessageResult::Yes);
        // Child 1 goes first, which leaves "agent" at index 0 for the next deletion.
        deleteRow(pList->topLevelItem(0)->child(1));
        QVERIFY(!RunValueExists("empty..."));
        QCOMPARE(Children(pList->topLevelItem(0)), QStringList{"agent=/usr/bin/agent"});
        prompts.QueueAnswer(MessageResult::Yes);
        deleteRow(pList->topLevelItem(0)->child(0));
        QVERIFY(!RunValueExists("agent"));
        QCOMPARE(Children(pList->topLevelItem(0)), QStringList{"empty...="});
        // One No and two Yes; the two refused rows added no question.
        QCOMPARE(prompts.Shown().size(), std::size_t(3));
    }

    // Defined below the class, but it must be declared among the private slots for Qt Test to run
    // it.
    void everyKindIsNamedAndPicturedAlsoWithoutAWindowsFolder();
    void anItemTheUserAllowsReplacesThePlaceholder() {
        test::CScriptedPrompts prompts;
        CRegistryPage page(prompts);
        page.InitPage();
        CTreeListCtrl* pList = page.List();
        QCOMPARE(Children(pList->topLevelItem(1)), QStringList{"empty...="});
        // Queued before the event loop next runs, so the answer is ready when the monitor's timer
        // asks.
        prompts.QueueAnswer(MessageResult::Yes);
        CRegKeyHandle once;
        QCOMPARE(once.Open(HKEY_LOCAL_MACHINE, kOncePath, KEY_ALL_ACCESS), ERROR_SUCCESS);
        // Written after InitPage(), so that the value is new to the monitor instead of part of the
        // first listing. The wait below keeps the event loop running, without which the timer
        // couldn't fire.
        SetString(once.Get(), "setup", "/tmp/setup");
        // The page's own timer runs the monitor.
        QTRY_COMPARE_WITH_TIMEOUT(Children(pList->topLevelItem(1)), QStringList{"setup=/tmp/setup"},
                                  5000);
        // Before it, the Back Orifice 2000 check says it has no signature file here.
        QVERIFY(prompts.Shown().back().m_strText.starts_with("New record in registry found:"));
    }

private:
    // Replaced for each test. Pages and key handles are locals of the test functions, so they are
    // gone before cleanup() drops the store.
    std::unique_ptr<test::TempRegistry> m_pRegistry;
};

} // namespace

// The default watch list's kinds side by side, with no Windows folder: every
// row is named, the Windows file's row says why it holds nothing, and the
// Linux kinds have pictures of their own.
void CRegistryPageTest::everyKindIsNamedAndPicturedAlsoWithoutAWindowsFolder() {
    InitResourcePictures();
    // Becomes HOME, so the "~" locations lead into the temporary folder: the autostart folder
    // exists there but is empty, and .bashrc is absent.
    const std::string strHome = m_pRegistry->Folder() + "/home";
    std::filesystem::create_directories(strHome + "/.config/autostart");
    const char* pszOldHome = std::getenv("HOME");
    // Copied because setenv() may invalidate the string getenv() returned. Afterwards the old
    // pointer serves just to tell whether HOME was set.
    const std::string strOldHome = pszOldHome ? pszOldHome : "";
    setenv("HOME", strHome.c_str(), 1);
    unsetenv("NIVLOR_WINDIR");
    unsetenv("WINEPREFIX");
    {
        // Adds three entries to the two from init(), hence the five rows expected below. The block
        // ends the handle's life before the page reads the list.
        CRegKeyHandle watch;
        QCOMPARE(watch.Create(HKEY_CURRENT_USER, kRegistryMonitorKey, KEY_ALL_ACCESS),
                 ERROR_SUCCESS);
        SetString(watch.Get(), "Win.ini;FILE_TX", "WINDIR\\win.ini\\[windows];load;run;");
        SetString(watch.Get(), "User Autostart;FILE_DIR", "~/.config/autostart;desktop");
        SetString(watch.Get(), "Bash Start-up;FILE_LN", "~/.bashrc");
    }
    test::CScriptedPrompts prompts;
    CRegistryPage page(prompts);
    page.InitPage();
    CTreeListCtrl* pList = page.List();
    QCOMPARE(pList->topLevelItemCount(), 5);
    QStringList astrNames;
    for (int n = 0; n < pList->topLevelItemCount(); ++n)
        astrNames << pList->topLevelItem(n)->text(0);
    QCOMPARE(astrNames, (QStringList{"Machine Run", "Machine Run Once", "Win.ini",
                                     "User Autostart", "Bash Start-up"}));
    QCOMPARE(pList->topLevelItem(2)->text(1), QStringLiteral("(no Windows folder)"));
    // The folder exists, so its row carries no message, unlike the missing .bashrc in the next
    // one.
    QCOMPARE(pList->topLevelItem(3)->text(1), QString());
    QCOMPARE(pList->topLevelItem(4)->text(1), QStringLiteral("(not there)"));
    // Rendered to a QImage because its comparison goes by pixels, while QIcon has no equality
    // operator.
    const auto image = [&](int nRow) {
        return pList->topLevelItem(nRow)->icon(0).pixmap(16, 16).toImage();
    };
    // Checked before the comparisons, since a missing picture would also count as different from a
    // present one.
    QVERIFY(!image(3).isNull());
    QVERIFY(!image(4).isNull());
    QVERIFY(image(3) != image(0));
    QVERIFY(image(3) != image(2));
    QVERIFY(image(4) != image(2));
    QVERIFY(image(4) != image(3));
    page.OnClose();
    if (pszOldHome)
        setenv("HOME", strOldHome.c_str(), 1);
}

// Sets up the QApplication that the page's widgets and timer need.
QTEST_MAIN(CRegistryPageTest)
#include "registry_page_test.moc"
