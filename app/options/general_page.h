// The Options sheet's General page: start at log-on, start hidden, and the
// attack and infection sounds with their file choice and test buttons.
#pragma once

#include "app/shell/general_options.h"
#include "app/options/options_page.h"

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;

namespace nivlor {

class CIconButton;

inline constexpr int IDD_GENERAL_PAGE = 107;
inline constexpr int IDC_RUN_AT_STARTUP = 1018;
inline constexpr int IDC_RUN_MINIMIZED = 1019;
inline constexpr int IDC_PLAY_WARNING = 1028;
inline constexpr int IDC_WARNING_SOUND = 1027;
inline constexpr int IDC_LOCATE_WARNING = 1029;
inline constexpr int IDC_TEST_WARNING = 1020;
inline constexpr int IDC_PLAY_INFECTED = 1032;
inline constexpr int IDC_INFECTED_SOUND = 1030;
inline constexpr int IDC_LOCATE_INFECTED = 1031;
inline constexpr int IDC_TEST_INFECTED = 1021;
inline constexpr int IDI_LOCATE_SOUND = 144;
inline constexpr int IDI_TEST_SOUND = 146;

inline constexpr const char* kWaveFileFilter = "Wave Files (.wav)|*.wav";

class CGeneralPage : public COptionsPage {
    Q_OBJECT

public:
    // Asks for a wave file; nothing when the user cancelled.
    using FileChooser = std::function<std::optional<std::string>(QWidget* pOwner)>;

    explicit CGeneralPage(QWidget* pParent = nullptr);

    bool TakeValues() override;
    bool Save() override;

    const GeneralOptions& Values() const { return m_options; }
    // In place of the system's file-open dialog.
    void SetFileChooser(FileChooser fnChoose) { m_fnChooseFile = std::move(fnChoose); }

protected:
    void InitPage() override;
    void ShowValues() override;

private:
    void ChooseSound(std::string& strSound);
    QLineEdit* MakeSoundEdit(int nId);
    CIconButton* MakeIconButton(int nId, const char* pszTooltip);

    GeneralOptions m_options;
    FileChooser m_fnChooseFile;
    QCheckBox* m_pRunAtStartUp = nullptr;
    QCheckBox* m_pRunMinimized = nullptr;
    QCheckBox* m_pPlayWarning = nullptr;
    QLineEdit* m_pWarningSound = nullptr;
    CIconButton* m_pLocateWarning = nullptr;
    CIconButton* m_pTestWarning = nullptr;
    QCheckBox* m_pPlayInfected = nullptr;
    QLineEdit* m_pInfectedSound = nullptr;
    CIconButton* m_pLocateInfected = nullptr;
    CIconButton* m_pTestInfected = nullptr;
};

} // namespace nivlor
