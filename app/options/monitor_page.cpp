/*
 * Builds the page for the adapter, the safe ports and the monitor switches, with m_options
 * standing between the controls and the settings. InitPage loads it for the adapter name read in
 * the constructor, ShowValues fills the controls from it and TakeValues reads them back. Both
 * later steps can fail: TakeValues when the edit in the port list cannot be finished, and Save
 * when the options are not accepted, which it tells the user through m_prompts.
 */
#include "app/options/monitor_page.h"

#include "app/common/modeless_dialog.h"
#include "app/common/resource_pictures.h"
#include "controls/editable_list.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace nivlor {

namespace {

constexpr int kRowPictureSize = 16;

// The second picture of the safe-port rows' two-picture strip.
QPixmap SafePortRowPicture() {
    // Copies the 16 by 16 square that starts at x = 16, which is columns 16 to 31 of the strip.
    const QPixmap strip = LoadBitmap(QStringLiteral("safe_port"));
    return strip.copy(kRowPictureSize, 0, kRowPictureSize, kRowPictureSize);
}

} // namespace

// prompts is kept as a reference and also passed to the port list, so it must outlive the page.
CMonitorPage::CMonitorPage(IPrompts& prompts, QWidget* pParent)
    : COptionsPage(pParent), m_prompts(prompts), m_strAdapterName(LoadAdapterName()) {
    setObjectName(QStringLiteral("dialog%1").arg(IDD_MONITOR_PAGE));
    setWindowTitle(QStringLiteral("Monitor"));

    auto* pAdapterGroup = new QGroupBox(QStringLiteral("Adapter settings"), this);
    m_pAdapter = new QComboBox(pAdapterGroup);
    m_pAdapter->setObjectName(CModelessDialog::ControlName(IDC_ADAPTER));
    m_pAdapter->setToolTip(QStringLiteral("Choose network adapter"));
    auto* pAdapterLayout = new QVBoxLayout(pAdapterGroup);
    pAdapterLayout->addWidget(new QLabel(QStringLiteral("Current adapter:"), pAdapterGroup));
    pAdapterLayout->addWidget(m_pAdapter);

    auto* pPortsGroup = new QGroupBox(QStringLiteral("Safe ports"), this);
    pPortsGroup->setObjectName(CModelessDialog::ControlName(IDC_SAFE_PORTS_GROUP));
    m_pSafePorts = new CEditableListCtrl(prompts, pPortsGroup);
    m_pSafePorts->setObjectName(CModelessDialog::ControlName(IDC_SAFE_PORTS));
    m_pSafePorts->List()->setToolTip(QStringLiteral("Enter safe ports here"));
    m_pSafePorts->SetCheck(CheckSafePortText);
    auto* pPortsLayout = new QVBoxLayout(pPortsGroup);
    pPortsLayout->addWidget(m_pSafePorts);

    auto* pActivate = new QGroupBox(QStringLiteral("Activate"), this);
    m_pSilent = MakeCheckBox(IDC_SILENT, QStringLiteral("Don't send answer to hacker"), nullptr);
    m_pEnableRegmon = MakeCheckBox(IDC_ENABLE_REGMON, QStringLiteral("Enable registry monitor"),
                                   "Check registy for changes");
    m_pEnableNetmon = MakeCheckBox(IDC_ENABLE_NETMON, QStringLiteral("Enable network monitor"),
                                   "Enable/Disable network monitor");
    // The box is hidden and in no layout, yet ShowValues and TakeValues still handle it. That
    // carries the stored setting through a save unchanged.
    m_pEnableNetmon->hide();
    auto* pActivateLayout = new QVBoxLayout(pActivate);
    pActivateLayout->addWidget(m_pSilent);
    pActivateLayout->addWidget(m_pEnableRegmon);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pAdapterGroup);
    // The stretch of 1 gives spare height to the port list; the other two groups have none.
    pLayout->addWidget(pPortsGroup, 1);
    pLayout->addWidget(pActivate);

    // activated comes only from a choice by the user, so refilling the box in ShowValues does not
    // set this off. The values are taken before Changed is emitted, so a receiver that reads
    // Values() finds the new adapter. Taking them also ends an open edit in the port list.
    connect(m_pAdapter, &QComboBox::activated, this, [this] {
        TakeValues();
        emit Changed();
    });
    connect(m_pSafePorts, &CEditableListCtrl::RowsChanged, this, &COptionsPage::Changed);
}

void CMonitorPage::InitPage() {
    m_options = LoadMonitorOptions(m_strAdapterName);
    m_pSafePorts->SetRowPicture(SafePortRowPicture());
}

void CMonitorPage::ShowValues() {
    // Emptying the box first keeps a second call from doubling the entries. The index is set after
    // the entries are added, because it must name an existing one; -1 selects none.
    m_pAdapter->clear();
    for (const std::string& strEntry : m_options.m_astrAdapterEntries)
        m_pAdapter->addItem(QString::fromStdString(strEntry));
    m_pAdapter->setCurrentIndex(m_options.m_nAdapterEntry);
    m_pSafePorts->SetRows(m_options.m_astrSafePorts);
    m_pSilent->setChecked(m_options.m_bSilent);
    m_pEnableRegmon->setChecked(m_options.m_bEnabledRegmon);
    m_pEnableNetmon->setChecked(m_options.m_bEnabledNetmon);
}

bool CMonitorPage::TakeValues() {
    m_options.m_nAdapterEntry = m_pAdapter->currentIndex();
    m_options.m_bSilent = m_pSilent->isChecked();
    m_options.m_bEnabledRegmon = m_pEnableRegmon->isChecked();
    m_options.m_bEnabledNetmon = m_pEnableNetmon->isChecked();
    // The edit is finished before the rows are read, so that Rows is not asked in the middle of
    // one. The rows are stored even when finishing fails; the caller learns of that from the
    // result alone.
    const bool bTaken = m_pSafePorts->FinishEditing();
    m_options.m_astrSafePorts = m_pSafePorts->Rows();
    return bTaken;
}

bool CMonitorPage::Save() {
    // On failure the user is asked to choose an adapter, and false tells the caller that the page
    // was not saved.
    if (SaveMonitorOptions(m_options))
        return true;
    m_prompts.MessageBox(kChoiceAdapterFirst, kAppName, MessageButtons::Ok, MessageIcon::None,
                         false);
    return false;
}

} // namespace nivlor
