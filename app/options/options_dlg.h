// The Options sheet: a modal sheet with the General and Monitor pages. Pages
// read their settings when first shown and store them on OK and Apply; a page
// never shown stores nothing. It opens on the page last closed with OK.
#pragma once

#include "host/prompts.h"

#include <QDialog>

class QPushButton;
class QTabWidget;

namespace nivlor {

class CGeneralPage;
class CMonitorPage;
class COptionsPage;

inline constexpr int kGeneralPageIndex = 0;
inline constexpr int kMonitorPageIndex = 1;

class COptionsDlg : public QDialog {
    Q_OBJECT

public:
    // nFirstPage -1: the page named by "Settings" "LastActivePage".
    COptionsDlg(const QString& strCaption, IPrompts& prompts, QWidget* pOwner = nullptr,
                int nFirstPage = -1);

    CGeneralPage* General() const { return m_pGeneral; }
    CMonitorPage* Monitor() const { return m_pMonitor; }
    int ActivePage() const;
    void SetActivePage(int nPage);
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* ApplyButton() const { return m_pApply; }
    QPushButton* CancelButton() const { return m_pCancel; }

public slots:
    void OnOk();
    void OnApply();

private:
    COptionsPage* Page(int nPage) const;
    void OnPageChanged(int nPage);
    // The active page takes its values; false when one stays to be mended.
    bool TakeActivePageValues();
    void SaveSheet();

    QTabWidget* m_pTabs = nullptr;
    CGeneralPage* m_pGeneral = nullptr;
    CMonitorPage* m_pMonitor = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
    QPushButton* m_pApply = nullptr;
    int m_nShownPage = -1;
};

} // namespace nivlor
