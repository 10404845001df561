// The Options sheet's Monitor page: the network adapter, the safe ports, the
// registry monitor's switch and the answer mode.
#pragma once

#include "app/shell/monitor_options.h"
#include "app/options/options_page.h"
#include "host/prompts.h"

class QCheckBox;
class QComboBox;

namespace nivlor {

class CEditableListCtrl;

inline constexpr int IDD_MONITOR_PAGE = 158;
inline constexpr int IDC_ADAPTER = 1010;
inline constexpr int IDC_SAFE_PORTS_GROUP = 1046;
inline constexpr int IDC_SAFE_PORTS = 1002;
inline constexpr int IDC_SILENT = 1047;
inline constexpr int IDC_ENABLE_REGMON = 1044;
inline constexpr int IDC_ENABLE_NETMON = 1045;

class CMonitorPage : public COptionsPage {
    Q_OBJECT

public:
    // The stored adapter is read here, as the page is made.
    explicit CMonitorPage(IPrompts& prompts, QWidget* pParent = nullptr);

    bool TakeValues() override;
    bool Save() override;

    const MonitorOptions& Values() const { return m_options; }
    CEditableListCtrl* SafePorts() const { return m_pSafePorts; }

protected:
    void InitPage() override;
    void ShowValues() override;

private:
    IPrompts& m_prompts;
    std::string m_strAdapterName;
    MonitorOptions m_options;
    QComboBox* m_pAdapter = nullptr;
    CEditableListCtrl* m_pSafePorts = nullptr;
    QCheckBox* m_pSilent = nullptr;
    QCheckBox* m_pEnableRegmon = nullptr;
    QCheckBox* m_pEnableNetmon = nullptr;
};

} // namespace nivlor
