// The Options sheet under the off-screen platform on a registry of its own:
// the fresh profile's opening, the saves of OK and Apply and what pages never
// shown leave alone, the safe-port list's order, refusals and start-up entry.
#include "analysis/monitor_settings.h"
#include "app/options/general_page.h"
#include "app/common/modeless_dialog.h"
#include "app/options/monitor_page.h"
#include "app/options/options_dlg.h"
#include "app/tabs/registry_page.h"
#include "app/common/resource_pictures.h"
#include "controls/editable_list.h"
#include "controls/icon_button.h"
#include "inspect/registry_watcher.h"
#include "platform/win32/registry.h"
#include "platform/services/sound_player.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>

using namespace nivlor;
namespace fs = std::filesystem;

namespace {

// The default handed to profile reads, so that a key never written can be told from one stored
// empty.
constexpr const char* kAbsent = "<absent>";

// Keeps the paths it is asked to play, in order, and makes no sound.
class CRecordingSoundPlayer : public ISoundPlayer {
public:
    void PlayWaveFile(const std::string& strPath) override { m_astrPlayed.push_back(strPath); }
    std::vector<std::string> m_astrPlayed;
};

// Finds a page's control by the object name made from its id. A missing control, or one of another
// type, ends the whole run, so callers use the pointer without a check.
template <typename T> T* Control(QWidget* pPage, int nId) {
    T* pControl = pPage->findChild<T*>(CModelessDialog::ControlName(nId));
    if (!pControl)
        qFatal("control %d missing", nId);
    return pControl;
}

std::string Stored(const char* pszSection, const char* pszKey) {
    return GetProfileString(pszSection, pszKey, kAbsent);
}

// The Run value "Nivlor", or kAbsent.
std::string RunValue() {
    // The Run key itself is created by init(), so in these tests kAbsent normally means that the
    // value is missing, not the key.
    HKEY hKey = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return kAbsent;
    char szData[4096] = {};
    // One byte less than the zeroed buffer, so the text stays terminated even when the data fills
    // all the room offered.
    DWORD cbData = sizeof szData - 1;
    DWORD dwType = 0;
    const LONG lResult =
        RegQueryValueEx(hKey, kAppName, &dwType, reinterpret_cast<BYTE*>(szData), &cbData);
    RegCloseKey(hKey);
    return lResult == ERROR_SUCCESS ? std::string(szData) : std::string(kAbsent);
}

// Each test runs between init() and cleanup() with a registry, a set of prompts and a work folder
// of its own, so tests can run in any order. They click the sheet's real controls and then read
// what reached the profile.
class COptionsDlgTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first init(); the pictures do not depend on the registry of a single
    // test.
    void initTestCase() { InitResourcePictures(); }
    void init();
    void cleanup();

    void aFreshProfileOpensOnTheMonitorPageWithThePagesDefaults();
    void okWithoutAnAdapterStoresTheRestAndReopensOnMonitor();
    void anInstalledAdapterIsPreselectedAndStoredByName();
    void safePortRowsAreStoredLastFirstAndReachTheMonitor();
    void aDuplicateRowGetsBackItsText();
    void aRowThatIsNoPortIsRefusedAndKeptForEditing();
    void launchOnStartupRemovesAndWritesBothEntries();
    void applyWithTheGeneralPageNeverShownStoresNothingOfIt();
    void okWithTheMonitorPageNeverShownLeavesPortsAndAdapter();
    void choosingASoundShowsThePagesValuesAgain();
    void theTestButtonsPlayThePagesSounds();
    void cancelStoresNothing();
    void theSoundFileDialogOffersWaveFiles();
    void okWithLaunchOnStartupBringsNoRegistryQuestion();
    void controlKeysSwitchPages();

private:
    // A sheet on a page; -1 the stored "LastActivePage".
    std::unique_ptr<COptionsDlg> OpenSheet(int nFirstPage = -1);
    // Replaces a row's text as a user would and ends with Return. The row number one past the last
    // entry is the trailing empty row, so typing there adds an entry.
    void TypeRow(COptionsDlg& sheet, int nRow, const QString& strText);

    std::unique_ptr<test::TempRegistry> m_pRegistry;
    // Made anew by each init(), so Shown() holds only the messages of the running test. The sheet
    // is given a reference to it and must not outlive it.
    std::unique_ptr<test::CScriptedPrompts> m_pPrompts;
    // The working directory before the test, which cleanup() goes back to.
    fs::path m_pathStart;
    // The work folder in canonical form. Expected sound paths and the Run value are built from it.
    fs::path m_pathWork;
};

// The order matters: the registry supplies the folder, the folder must exist before it can be made
// canonical, and the profile can be written only once the registry is in place.
void COptionsDlgTest::init() {
    m_pRegistry = std::make_unique<test::TempRegistry>();
    m_pPrompts = std::make_unique<test::CScriptedPrompts>();
    m_pathStart = fs::current_path();
    m_pathWork = fs::path(m_pRegistry->Folder()) / "work";
    fs::create_directories(m_pathWork);
    // The system reports the working directory with links resolved, so without this a later
    // comparison with fs::current_path() could fail on a temporary folder reached through a link.
    m_pathWork = fs::canonical(m_pathWork);
    fs::current_path(m_pathWork);
    // The stored location and the working directory name the same folder.
    WriteProfileString(kSectionSettings, kKeyLocation, m_pathWork.c_str());
    // The start-up entry of the desktop is written below this folder, so the user's own autostart
    // folder is left alone.
    setenv("XDG_CONFIG_HOME", (fs::path(m_pRegistry->Folder()) / "config").c_str(), 1);
    HKEY hKey = nullptr;
    QCOMPARE(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kRunKey, KEY_ALL_ACCESS, &hKey, nullptr),
             ERROR_SUCCESS);
    RegCloseKey(hKey);
}

void COptionsDlgTest::cleanup() {
    // The work folder lies inside the registry's folder, so the process leaves it before the
    // registry goes.
    fs::current_path(m_pathStart);
    m_pRegistry.reset();
    // Called for its effect alone, and after the reset, so that it no longer sees this test's
    // registry.
    GetMonitorSettings(true);
}

std::unique_ptr<COptionsDlg> COptionsDlgTest::OpenSheet(int nFirstPage) {
    auto pSheet =
        std::make_unique<COptionsDlg>(QStringLiteral("Options"), *m_pPrompts, nullptr, nFirstPage);
    // Shown without a modal loop, so the call returns at once and the test can click the controls
    // itself.
    pSheet->show();
    return pSheet;
}

void COptionsDlgTest::TypeRow(COptionsDlg& sheet, int nRow, const QString& strText) {
    CEditableListCtrl* pList = sheet.Monitor()->SafePorts();
    pList->EditRow(nRow);
    QVERIFY(pList->IsEditing());
    // The editor opens with the row's old text; without this, typing 80 over 139 could give both
    // numbers joined.
    pList->Editor()->clear();
    QTest::keyClicks(pList->Editor(), strText);
    // Return hands the text to the list, which may take it, restore the old one after a duplicate,
    // or keep the editor open when the text is no port.
    QTest::keyClick(pList->Editor(), Qt::Key_Return);
}

void COptionsDlgTest::aFreshProfileOpensOnTheMonitorPageWithThePagesDefaults() {
    auto pSheet = OpenSheet();
    QCOMPARE(pSheet->windowTitle(), QStringLiteral("Options"));
    QCOMPARE(pSheet->ActivePage(), kMonitorPageIndex);
    QWidget* pMonitor = pSheet->Monitor();
    // No adapter is in the fresh registry, so there is nothing to select.
    QCOMPARE(Control<QComboBox>(pMonitor, IDC_ADAPTER)->currentIndex(), -1);
    QVERIFY(Control<QCheckBox>(pMonitor, IDC_SILENT)->isChecked());
    QVERIFY(Control<QCheckBox>(pMonitor, IDC_ENABLE_REGMON)->isChecked());
    // The box is hidden, yet its value is still stored by OK, as the next test shows.
    QVERIFY(!Control<QCheckBox>(pMonitor, IDC_ENABLE_NETMON)->isVisible());
    QVERIFY(pSheet->Monitor()->SafePorts()->Rows().empty());
    // Only the trailing empty row.
    QCOMPARE(pSheet->Monitor()->SafePorts()->List()->count(), 1);
    // Filling the controls from the profile does not count as a change.
    QVERIFY(!pSheet->ApplyButton()->isEnabled());

    // A page is initialised when it is first shown. The tests on pages never shown rest on this:
    // such a page has no values to store.
    QVERIFY(!pSheet->General()->IsInitialised());
    pSheet->SetActivePage(kGeneralPageIndex);
    QWidget* pGeneral = pSheet->General();
    for (int nId : {IDC_RUN_AT_STARTUP, IDC_RUN_MINIMIZED, IDC_PLAY_WARNING, IDC_PLAY_INFECTED})
        QVERIFY2(Control<QCheckBox>(pGeneral, nId)->isChecked(), qPrintable(QString::number(nId)));
    QCOMPARE(Control<QLineEdit>(pGeneral, IDC_WARNING_SOUND)->text().toStdString(),
             m_pathWork.string() + "/Sounds/Warning.wav");
    QCOMPARE(Control<QLineEdit>(pGeneral, IDC_INFECTED_SOUND)->text().toStdString(),
             m_pathWork.string() + "/Sounds/Infected.wav");
    QCOMPARE(Control<CIconButton>(pGeneral, IDC_LOCATE_WARNING)->toolTip(),
             QStringLiteral("Locate sound"));
    QCOMPARE(Control<CIconButton>(pGeneral, IDC_TEST_INFECTED)->toolTip(),
             QStringLiteral("Test sound"));
}

// A missing adapter brings one message but does not hold the sheet open: everything else is stored
// and the sheet closes as accepted.
void COptionsDlgTest::okWithoutAnAdapterStoresTheRestAndReopensOnMonitor() {
    {
        auto pSheet = OpenSheet();
        // Showing the General page makes it take part in the save; "run minimized" would otherwise
        // stay absent.
        pSheet->SetActivePage(kGeneralPageIndex);
        pSheet->OkButton()->click();
        QCOMPARE(pSheet->result(), int(QDialog::Accepted));
        QVERIFY(!pSheet->isVisible());
    }
    const auto shown = m_pPrompts->Shown();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].m_strText, std::string("Please choice adapter first."));
    QCOMPARE(shown[0].m_nButtons, MessageButtons::Ok);
    QCOMPARE(Stored(kSectionSettings, kKeyAdapterName), std::string(kAbsent));
    QCOMPARE(GetProfileInt(kSectionAdvanced, kKeyAnswerMode, -1), 1);
    QCOMPARE(GetProfileInt(kSectionSettings, kKeyEnabledRegmon, -1), 1);
    QCOMPARE(GetProfileInt(kSectionSettings, kKeyEnabledNetmon, -1), 1);
    QCOMPARE(GetProfileInt(kSectionSettings, kKeyRunMinimized, -1), 1);
    // OK was clicked on the General page, yet the Monitor page is remembered, so the next opening
    // lands where the adapter is chosen.
    QCOMPARE(GetProfileInt(kSectionSettings, kKeyLastActivePage, -1), kMonitorPageIndex);
    // The running monitor now answers as the page showed.
    QCOMPARE(GetMonitorSettings(false).m_nAnswerMode, 1);
    // The sheet is a temporary and is destroyed at the end of this statement.
    QCOMPARE(OpenSheet()->ActivePage(), kMonitorPageIndex);
}

void COptionsDlgTest::anInstalledAdapterIsPreselectedAndStoredByName() {
    // The higher key is created first, so the order checked below is that of the key names and not
    // of their creation.
    for (const char* pszKey : {"0002", "0000"}) {
        const std::string strKey = std::string(kNetAdaptersKey) + "\\" + pszKey;
        HKEY hKey = nullptr;
        QCOMPARE(RegCreateKeyEx(HKEY_LOCAL_MACHINE, strKey.c_str(), KEY_ALL_ACCESS, &hKey, nullptr),
                 ERROR_SUCCESS);
        const std::string strDesc = std::string("Adapter ") + pszKey;
        // The size takes in the terminating zero, as a REG_SZ value expects.
        RegSetValueEx(hKey, "DriverDesc", REG_SZ, reinterpret_cast<const BYTE*>(strDesc.c_str()),
                      static_cast<DWORD>(strDesc.size() + 1));
        RegCloseKey(hKey);
    }
    WriteProfileString(kSectionSettings, kKeyAdapterName, "0002");
    auto pSheet = OpenSheet();
    auto* pAdapter = Control<QComboBox>(pSheet->Monitor(), IDC_ADAPTER);
    QCOMPARE(pAdapter->count(), 2);
    QCOMPARE(pAdapter->itemText(0), QStringLiteral("0000: Adapter 0000"));
    QCOMPARE(pAdapter->currentText(), QStringLiteral("0002: Adapter 0002"));
    pAdapter->setCurrentIndex(0);
    // Qt emits this signal for a user's choice only, not for setCurrentIndex(), so the test sends
    // it itself to have the page notice the change.
    emit pAdapter->activated(0);
    QVERIFY(pSheet->ApplyButton()->isEnabled());
    pSheet->ApplyButton()->click();
    QVERIFY(pSheet->isVisible());
    // Only the key is stored: "0000" from the item "0000: Adapter 0000".
    QCOMPARE(Stored(kSectionSettings, kKeyAdapterName), std::string("0000"));
    QVERIFY(m_pPrompts->Shown().empty());
}

// Saving writes the rows from the bottom up while loading reads port1 first, so each save and
// reopening turns the list round: 139, 80 is stored as port1=80 and port2=139 and comes back as
// 80, 139.
void COptionsDlgTest::safePortRowsAreStoredLastFirstAndReachTheMonitor() {
    {
        auto pSheet = OpenSheet();
        TypeRow(*pSheet, 0, QStringLiteral("139"));
        // A new row opens its editor at once, so the port can be typed without EditRow().
        pSheet->Monitor()->SafePorts()->OnNew();
        QTest::keyClicks(pSheet->Monitor()->SafePorts()->Editor(), QStringLiteral("80"));
        QTest::keyClick(pSheet->Monitor()->SafePorts()->Editor(), Qt::Key_Return);
        QCOMPARE(pSheet->Monitor()->SafePorts()->Rows(), (std::vector<std::string>{"139", "80"}));
        QVERIFY(pSheet->ApplyButton()->isEnabled());
        pSheet->OkButton()->click();
    }
    QCOMPARE(Stored(kSectionSafeports, "port1"), std::string("80"));
    QCOMPARE(Stored(kSectionSafeports, "port2"), std::string("139"));
    QCOMPARE(Stored(kSectionSafeports, "port3"), std::string(kAbsent));
    const MonitorSettings settings = GetMonitorSettings(false);
    QCOMPARE(settings.m_anSafePorts[0], 80);
    QCOMPARE(settings.m_anSafePorts[1], 139);
    // The entries after the last port are zero.
    QCOMPARE(settings.m_anSafePorts[2], 0);
    // The next opening shows the rows reversed; moves and a deletion store anew.
    auto pSheet = OpenSheet();
    CEditableListCtrl* pList = pSheet->Monitor()->SafePorts();
    QCOMPARE(pList->Rows(), (std::vector<std::string>{"80", "139"}));
    // The move and delete buttons act on the current row, so it is set before each click.
    pList->List()->setCurrentRow(1);
    pList->MoveUpButton()->click();
    QCOMPARE(pList->Rows(), (std::vector<std::string>{"139", "80"}));
    pList->List()->setCurrentRow(0);
    pList->DeleteButton()->click();
    QCOMPARE(pList->Rows(), (std::vector<std::string>{"80"}));
    pSheet->ApplyButton()->click();
    QCOMPARE(Stored(kSectionSafeports, "port1"), std::string("80"));
    // A shorter list also removes the keys it no longer needs. Were port2 left behind, the deleted
    // 139 would return at the next opening.
    QCOMPARE(Stored(kSectionSafeports, "port2"), std::string(kAbsent));
    QCOMPARE(pList->NewButton()->toolTip(), QStringLiteral("New"));
    QCOMPARE(pList->DeleteButton()->toolTip(), QStringLiteral("Delete (Delete)"));
    QCOMPARE(pList->MoveUpButton()->statusTip(), QStringLiteral("Move the item one up"));
    QCOMPARE(pList->MoveDownButton()->toolTip(), QStringLiteral("Move Down"));
}

// Row 0 holds 139 and is overtyped with 80, which row 1 already has. The list says so once, closes
// the editor and puts 139 back.
void COptionsDlgTest::aDuplicateRowGetsBackItsText() {
    WriteProfileString(kSectionSafeports, "port1", "139");
    WriteProfileString(kSectionSafeports, "port2", "80");
    auto pSheet = OpenSheet();
    CEditableListCtrl* pList = pSheet->Monitor()->SafePorts();
    TypeRow(*pSheet, 0, QStringLiteral("80"));
    const auto shown = m_pPrompts->Shown();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].m_strText, std::string(kDuplicateItemText));
    QCOMPARE(shown[0].m_nIcon, MessageIcon::Exclamation);
    QVERIFY(!pList->IsEditing());
    QCOMPARE(pList->Rows(), (std::vector<std::string>{"139", "80"}));
    QCOMPARE(pList->List()->item(0)->text(), QStringLiteral("139"));
    // The list is as it was loaded, so there is nothing to apply.
    QVERIFY(!pSheet->ApplyButton()->isEnabled());
}

// Unlike a duplicate, text that is no port stays in the open editor to be corrected.
void COptionsDlgTest::aRowThatIsNoPortIsRefusedAndKeptForEditing() {
    WriteProfileString(kSectionSafeports, "port1", "139");
    auto pSheet = OpenSheet();
    CEditableListCtrl* pList = pSheet->Monitor()->SafePorts();
    // Row 1 is the trailing empty row, as only port1 is stored.
    TypeRow(*pSheet, 1, QStringLiteral("http"));
    QCOMPARE(m_pPrompts->Shown().size(), size_t(1));
    QCOMPARE(m_pPrompts->Shown()[0].m_strText, std::string(kSafePortRefused));
    QVERIFY(pList->IsEditing());
    QCOMPARE(pList->Editor()->text(), QStringLiteral("http"));
    // The text still being edited does not count as a row.
    QCOMPARE(pList->Rows(), std::vector<std::string>{"139"});
    // OK cannot store it and does not end the sheet.
    pSheet->OkButton()->click();
    QVERIFY(pSheet->isVisible());
    QCOMPARE(Stored(kSectionSafeports, "port2"), std::string(kAbsent));
    // No Return follows: OK itself takes over the text of an open editor. The rows are then 139
    // and 21, stored last first as port1=21 and port2=139.
    pList->Editor()->setText(QStringLiteral("21"));
    pSheet->OkButton()->click();
    QVERIFY(!pSheet->isVisible());
    QCOMPARE(Stored(kSectionSafeports, "port1"), std::string("21"));
    QCOMPARE(Stored(kSectionSafeports, "port2"), std::string("139"));
}

// The start-up setting lives in three places, the profile, the Run value and the desktop's
// autostart file, and the three must agree after each OK.
void COptionsDlgTest::launchOnStartupRemovesAndWritesBothEntries() {
    const fs::path autostart = fs::path(m_pRegistry->Folder()) / "config/autostart/nivlor.desktop";
    // The box is ticked in a fresh profile. The first pass therefore clears it with no entry to
    // remove, the second writes both entries, and the third removes entries that exist.
    for (bool bOn : {false, true, false}) {
        auto pSheet = OpenSheet(kGeneralPageIndex);
        auto* pBox = Control<QCheckBox>(pSheet->General(), IDC_RUN_AT_STARTUP);
        // A click toggles the box, so it is made only when the state differs from the one wanted.
        if (pBox->isChecked() != bOn)
            pBox->click();
        pSheet->OkButton()->click();
        QCOMPARE(GetProfileInt(kSectionSettings, kKeyRunAtStartUp, -1), bOn ? 1 : 0);
        QCOMPARE(RunValue(), bOn ? m_pathWork.string() + "/nivlor" : std::string(kAbsent));
        QCOMPARE(fs::exists(autostart), bOn);
        QCOMPARE(GetProfileInt(kSectionSettings, kKeyLastActivePage, -1), kGeneralPageIndex);
        // The Monitor page was never shown: nothing of it is stored.
        QCOMPARE(Stored(kSectionAdvanced, kKeyAnswerMode), std::string(kAbsent));
    }
}

// Apply saves only the page that was shown. Storing the other page's defaults would, for one,
// write a start-up entry the user never saw offered.
void COptionsDlgTest::applyWithTheGeneralPageNeverShownStoresNothingOfIt() {
    auto pSheet = OpenSheet();
    Control<QCheckBox>(pSheet->Monitor(), IDC_ENABLE_REGMON)->click();
    QVERIFY(pSheet->ApplyButton()->isEnabled());
    // Set by hand as if the monitor were running, so that the false found below can only come from
    // Apply.
    g_bEnabledRegmon = true;
    pSheet->ApplyButton()->click();
    QVERIFY(pSheet->isVisible());
    QCOMPARE(GetProfileInt(kSectionSettings, kKeyEnabledRegmon, -1), 0);
    // The running registry monitor is switched off with it.
    QVERIFY(!g_bEnabledRegmon);
    for (const char* pszKey : {kKeyRunMinimized, kKeyRunAtStartUp, kKeyWarningSound,
                               kKeyInfectedSound, kKeyPlayWarning, kKeyPlayInfected})
        QCOMPARE(Stored(kSectionSettings, pszKey), std::string(kAbsent));
    QCOMPARE(RunValue(), std::string(kAbsent));
    // Apply does not remember the page.
    QCOMPARE(Stored(kSectionSettings, kKeyLastActivePage), std::string(kAbsent));
}

// The counterpart for the Monitor page: stored ports and adapter survive an OK given from the
// General page.
void COptionsDlgTest::okWithTheMonitorPageNeverShownLeavesPortsAndAdapter() {
    WriteProfileString(kSectionSafeports, "port1", "139");
    // No such adapter is installed. The empty list of prompts below shows that the adapter is not
    // asked for while its page was never shown.
    WriteProfileString(kSectionSettings, kKeyAdapterName, "0007");
    auto pSheet = OpenSheet(kGeneralPageIndex);
    pSheet->OkButton()->click();
    QVERIFY(m_pPrompts->Shown().empty());
    QCOMPARE(Stored(kSectionSafeports, "port1"), std::string("139"));
    QCOMPARE(Stored(kSectionSettings, kKeyAdapterName), std::string("0007"));
    QCOMPARE(GetProfileInt(kSectionSettings, kKeyRunMinimized, -1), 1);
}

// After the file chooser returns, the page writes its own values into the controls again. A box
// changed but not yet saved goes back to its earlier state, whether or not a file was chosen.
void COptionsDlgTest::choosingASoundShowsThePagesValuesAgain() {
    auto pSheet = OpenSheet(kGeneralPageIndex);
    auto* pGeneral = pSheet->General();
    const fs::path elsewhere = fs::path(m_pRegistry->Folder());
    pGeneral->SetFileChooser([&](QWidget*) -> std::optional<std::string> {
        // The file dialog may leave another current directory behind.
        fs::current_path(elsewhere);
        return std::string("/sounds/alarm.wav");
    });
    auto* pMinimized = Control<QCheckBox>(pGeneral, IDC_RUN_MINIMIZED);
    // This change is deliberately left unsaved, to be undone by the click on the locate button.
    pMinimized->click();
    QVERIFY(!pMinimized->isChecked());
    Control<CIconButton>(pGeneral, IDC_LOCATE_WARNING)->click();
    QVERIFY(pMinimized->isChecked());
    QCOMPARE(Control<QLineEdit>(pGeneral, IDC_WARNING_SOUND)->text(),
             QStringLiteral("/sounds/alarm.wav"));
    // The page puts the working directory back after the chooser has moved it.
    QCOMPARE(fs::current_path(), m_pathWork);
    // Cancelled: the path stays, the controls are shown again all the same.
    pGeneral->SetFileChooser([](QWidget*) { return std::optional<std::string>(); });
    pMinimized->click();
    Control<CIconButton>(pGeneral, IDC_LOCATE_INFECTED)->click();
    QVERIFY(pMinimized->isChecked());
    pSheet->OkButton()->click();
    // The file chosen first survives the cancelled second choice, and the other sound keeps its
    // default path.
    QCOMPARE(Stored(kSectionSettings, kKeyWarningSound), std::string("/sounds/alarm.wav"));
    QCOMPARE(Stored(kSectionSettings, kKeyInfectedSound),
             m_pathWork.string() + "/Sounds/Infected.wav");
}

void COptionsDlgTest::theSoundFileDialogOffersWaveFiles() {
    auto pSheet = OpenSheet(kGeneralPageIndex);
    pSheet->show();
    QStringList astrFilters;
    // Starts with a value other than the one expected, so the test fails if the timer's code never
    // reaches the dialog.
    Qt::WindowModality nModality = Qt::NonModal;
    // The click below does not return while the file dialog is open. The timer is therefore
    // started first and fires inside the dialog's own event loop.
    QTimer::singleShot(0, this, [&] {
        auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(pDialog);
        astrFilters = pDialog->nameFilters();
        nModality = pDialog->windowModality();
        // Closing the dialog ends that loop and lets the click return.
        pDialog->reject();
    });
    Control<CIconButton>(pSheet->General(), IDC_LOCATE_WARNING)->click();
    QCOMPARE(astrFilters, QStringList{QStringLiteral("Wave Files (*.wav)")});
    // Modal to the sheet and the window below it only: the tray still answers.
    QCOMPARE(nModality, Qt::WindowModal);
}

// A start-up value written by the program itself must not make its own registry monitor ask about
// it. The sheet and the registry tab share one set of prompts, so a question from either would be
// recorded.
void COptionsDlgTest::okWithLaunchOnStartupBringsNoRegistryQuestion() {
    // The registry monitor of the running program watches the Run key.
    HKEY hWatch = nullptr;
    QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, kRegistryMonitorKey, KEY_ALL_ACCESS, &hWatch,
                            nullptr),
             ERROR_SUCCESS);
    // The watched key is stored as text with its root spelled out.
    const std::string strRun = std::string("HKEY_LOCAL_MACHINE\\") + kRunKey;
    RegSetValueEx(hWatch, "Machine Run;REG_VAL", REG_SZ,
                  reinterpret_cast<const BYTE*>(strRun.c_str()),
                  static_cast<DWORD>(strRun.size() + 1));
    RegCloseKey(hWatch);
    // The shipped signature files, which a new start-up value is checked against.
    for (const char* pszFile : {"NIVLOR.SIG", "BO2K.SIG"})
        fs::copy_file(fs::path(NIVLOR_SOURCE_DIR) / "resources/signatures" / pszFile,
                      m_pathWork / pszFile);
    CRegistryPage registryTab(*m_pPrompts);
    // The monitor is started before OK, so the Run value appears while it is already watching.
    registryTab.InitPage();

    // OK with "Launch on Startup" ticked, as it is by default, writes the
    // program's own start-up entry; the monitor's next ticks ask nothing.
    auto pSheet = OpenSheet(kGeneralPageIndex);
    QVERIFY(Control<QCheckBox>(pSheet->General(), IDC_RUN_AT_STARTUP)->isChecked());
    pSheet->OkButton()->click();
    // Makes sure that there was a change to notice; without it the empty list below would prove
    // nothing.
    QCOMPARE(RunValue(), m_pathWork.string() + "/nivlor");
    // Two of the monitor's one-second ticks.
    QTest::qWait(2 * kRegmonTickMilliseconds + 300);
    // The monitor is stopped before the prompts are read, so none can be added meanwhile.
    registryTab.OnClose();
    std::vector<std::string> astrAsked;
    for (const test::ShownMessage& shown : m_pPrompts->Shown())
        astrAsked.push_back(shown.m_strText);
    QCOMPARE(astrAsked, std::vector<std::string>{});
}

// The steps form a chain, each starting on the page where the one before ended. Two Page Ups in a
// row lead to the General page and back, so the switching wraps round at the ends.
void COptionsDlgTest::controlKeysSwitchPages() {
    auto pSheet = OpenSheet(kMonitorPageIndex);
    pSheet->activateWindow();
    // A window that is not active has no focus widget, so the keys wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(pSheet.get()));
    const struct {
        Qt::Key m_nKey;
        Qt::KeyboardModifiers m_modifiers;
        int m_nPage;
    } aSteps[] = {{Qt::Key_PageUp, Qt::ControlModifier, kGeneralPageIndex},
                  {Qt::Key_PageUp, Qt::ControlModifier, kMonitorPageIndex},
                  {Qt::Key_PageDown, Qt::ControlModifier, kGeneralPageIndex},
                  {Qt::Key_Tab, Qt::ControlModifier, kMonitorPageIndex},
                  {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, kGeneralPageIndex}};
    for (const auto& step : aSteps) {
        // Looked up anew for each step, since a page switch can move the focus. Sending the key to
        // the focused control shows that the control does not swallow it.
        QWidget* pFocus = QApplication::focusWidget() ? QApplication::focusWidget() : pSheet.get();
        QTest::keyClick(pFocus, step.m_nKey, step.m_modifiers);
        QCOMPARE(pSheet->ActivePage(), step.m_nPage);
    }
}

// One sound has a stored path and the other none, so both the stored and the default path are seen
// to reach the player.
void COptionsDlgTest::theTestButtonsPlayThePagesSounds() {
    WriteProfileString(kSectionSettings, kKeyInfectedSound, "/sounds/infected.wav");
    // Declared before the sheet, so it is destroyed after it.
    CRecordingSoundPlayer player;
    ISoundPlayer* pOld = SetSoundPlayer(&player);
    auto pSheet = OpenSheet(kGeneralPageIndex);
    Control<CIconButton>(pSheet->General(), IDC_TEST_WARNING)->click();
    Control<CIconButton>(pSheet->General(), IDC_TEST_INFECTED)->click();
    // The player is a local object, so the old one is put back before the test can return from the
    // comparison.
    SetSoundPlayer(pOld);
    QCOMPARE(player.m_astrPlayed,
             (std::vector<std::string>{m_pathWork.string() + "/Sounds/Warning.wav",
                                       "/sounds/infected.wav"}));
}

// Both pages are shown and one box is changed, so it is Cancel that keeps the values out of the
// profile and not a page left uninitialised.
void COptionsDlgTest::cancelStoresNothing() {
    auto pSheet = OpenSheet();
    Control<QCheckBox>(pSheet->Monitor(), IDC_SILENT)->click();
    pSheet->SetActivePage(kGeneralPageIndex);
    pSheet->CancelButton()->click();
    QCOMPARE(pSheet->result(), int(QDialog::Rejected));
    // One key from each page and the remembered page: Cancel does not record where the sheet stood
    // either.
    for (const char* pszKey : {kKeyRunMinimized, kKeyEnabledRegmon, kKeyLastActivePage})
        QCOMPARE(Stored(kSectionSettings, pszKey), std::string(kAbsent));
    QCOMPARE(Stored(kSectionAdvanced, kKeyAnswerMode), std::string(kAbsent));
}

} // namespace

// Supplies main() with a QApplication, which the widgets need before the first of them is made.
QTEST_MAIN(COptionsDlgTest)
#include "options_dlg_test.moc"
