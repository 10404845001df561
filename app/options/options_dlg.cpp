/*
 * Builds the sheet from its two pages and passes every page change, OK and Apply through the
 * pages' own TakeValues and Save. A page's TakeValues must succeed before the user leaves it or
 * the sheet is stored, so a bad entry keeps its page in front. m_nShownPage holds the page last
 * activated, which lets OnPageChanged find the page being left after the tab widget has already
 * moved on.
 */
#include "app/options/options_dlg.h"

#include "app/common/modal_dialog.h"
#include "app/common/tab_switch_keys.h"
#include "app/options/general_page.h"
#include "app/options/monitor_page.h"
#include "settings/profile.h"
#include "settings/settings.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace nivlor {

COptionsDlg::COptionsDlg(const QString& strCaption, IPrompts& prompts, QWidget* pOwner,
                         int nFirstPage)
    : QDialog(pOwner) {
    setObjectName(QStringLiteral("optionsSheet"));
    setWindowTitle(strCaption);
    PrepareModalDialog(*this);
    // Made without a parent: addTab hands both pages to the tab widget, which then owns them.
    // General must be added first, because the tab positions have to match kGeneralPageIndex and
    // kMonitorPageIndex.
    m_pGeneral = new CGeneralPage;
    m_pMonitor = new CMonitorPage(prompts);
    m_pTabs = new QTabWidget(this);
    m_pTabs->addTab(m_pGeneral, m_pGeneral->windowTitle());
    m_pTabs->addTab(m_pMonitor, m_pMonitor->windowTitle());

    auto* pButtons = new QDialogButtonBox(this);
    m_pOk = pButtons->addButton(QDialogButtonBox::Ok);
    m_pCancel = pButtons->addButton(QDialogButtonBox::Cancel);
    m_pApply = pButtons->addButton(QDialogButtonBox::Apply);
    // Apply stays off until a page emits Changed, and OnApply turns it off again after saving.
    m_pApply->setEnabled(false);
    connect(m_pOk, &QPushButton::clicked, this, &COptionsDlg::OnOk);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pApply, &QPushButton::clicked, this, &COptionsDlg::OnApply);
    for (COptionsPage* pPage :
         {static_cast<COptionsPage*>(m_pGeneral), static_cast<COptionsPage*>(m_pMonitor)})
        connect(pPage, &COptionsPage::Changed, this, [this] { m_pApply->setEnabled(true); });

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pTabs);
    pLayout->addWidget(pButtons);
    // The sheet takes the size its pages ask for, and keeps it.
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
    MakeFixedSizeDialog(*this);

    if (nFirstPage < 0)
        nFirstPage = GetProfileInt(kSectionSettings, kKeyLastActivePage, kDefaultLastActivePage);
    // A stored index that names no page opens Monitor: a profile value of 7, for example, becomes
    // 1.
    if (nFirstPage != kGeneralPageIndex && nFirstPage != kMonitorPageIndex)
        nFirstPage = kMonitorPageIndex;
    m_pTabs->setCurrentIndex(nFirstPage);
    m_nShownPage = nFirstPage;
    // currentChanged is connected only after this, so choosing the first page does not run
    // OnPageChanged; the page has to be activated by hand.
    Page(nFirstPage)->Activate();
    connect(m_pTabs, &QTabWidget::currentChanged, this, &COptionsDlg::OnPageChanged);

    AddTabSwitchKeys(*this, [this](int nStep) {
        const int nCount = m_pTabs->count();
        // Adding nCount keeps the remainder from going negative: a step of -1 from page 0 of 2
        // gives (0 - 1 + 2) % 2 = 1, the last page.
        SetActivePage((ActivePage() + nStep + nCount) % nCount);
    });
}

COptionsPage* COptionsDlg::Page(int nPage) const {
    return nPage == kGeneralPageIndex ? static_cast<COptionsPage*>(m_pGeneral)
                                      : static_cast<COptionsPage*>(m_pMonitor);
}

int COptionsDlg::ActivePage() const {
    return m_pTabs->currentIndex();
}

void COptionsDlg::SetActivePage(int nPage) {
    m_pTabs->setCurrentIndex(nPage);
}

void COptionsDlg::OnPageChanged(int nPage) {
    if (nPage == m_nShownPage)
        return;
    // The page left takes its values first; a row still to be mended keeps it.
    if (m_nShownPage >= 0 && !Page(m_nShownPage)->TakeValues()) {
        // The tab goes back silently, so returning to the refused page is not reported as another
        // page change.
        const QSignalBlocker block(m_pTabs);
        m_pTabs->setCurrentIndex(m_nShownPage);
        return;
    }
    m_nShownPage = nPage;
    Page(nPage)->Activate();
}

// Asking the active page is enough, since the other one gave its values when it was left or was
// never shown.
bool COptionsDlg::TakeActivePageValues() {
    return Page(ActivePage())->TakeValues();
}

// A page that was never shown has read no settings, so saving it would store values nobody loaded.
// When Monitor refuses part of its values, its page is brought to the front.
void COptionsDlg::SaveSheet() {
    if (m_pGeneral->IsInitialised())
        m_pGeneral->Save();
    if (m_pMonitor->IsInitialised() && !m_pMonitor->Save())
        SetActivePage(kMonitorPageIndex);
}

void COptionsDlg::OnOk() {
    if (!TakeActivePageValues())
        return;
    SaveSheet();
    // Read after SaveSheet, which may have switched to Monitor, so the page remembered is the one
    // showing at the end.
    WriteProfileInt(kSectionSettings, kKeyLastActivePage, ActivePage());
    accept();
}

void COptionsDlg::OnApply() {
    if (!TakeActivePageValues())
        return;
    SaveSheet();
    m_pApply->setEnabled(false);
}

} // namespace nivlor
