/*
 * Builds the page for the start-up choices and the two alert sounds, and moves their values
 * between the settings, m_options and the controls. InitPage loads m_options and ShowValues copies
 * it into the controls; TakeValues copies the controls back and Save writes m_options out. What is
 * typed or ticked therefore counts only after TakeValues. Choosing a sound file goes the other
 * way: it changes m_options first and then refreshes the controls.
 */
#include "app/options/general_page.h"

#include "app/common/modal_dialog.h"
#include "app/common/modeless_dialog.h"
#include "controls/icon_button.h"
#include "platform/services/sound_player.h"
#include "settings/work_folder.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace nivlor {

namespace {

// The most characters a sound edit holds; QLineEdit cuts longer text at this length, whether typed
// or set by code.
constexpr int kSoundPathLength = 256;
constexpr int kIconSize = 32;

// The filter "description|pattern" as the file dialog takes it: the
// description without the pattern it may name in brackets, then the pattern
// in brackets, "Wave Files (*.wav)".
QString DialogFilter(const char* pszFilter) {
    // For "Wave Files (.wav)|*.wav" the parts are "Wave Files (.wav)" and "*.wav". The last
    // opening bracket is at position 11, so the description becomes "Wave Files" and the result
    // "Wave Files (*.wav)". A description that is nothing but brackets is kept, since position 0
    // does not pass the test, and a missing pattern gives empty brackets.
    const QStringList parts = QString::fromLatin1(pszFilter).split(QLatin1Char('|'));
    QString strDescription = parts.value(0).trimmed();
    if (strDescription.endsWith(QLatin1Char(')')))
        if (const qsizetype nOpen = strDescription.lastIndexOf(QLatin1Char('(')); nOpen > 0)
            strDescription = strDescription.left(nOpen).trimmed();
    return strDescription + QStringLiteral(" (") + parts.value(1) + QLatin1Char(')');
}

// The file chooser the page starts with, until SetFileChooser puts another in its place.
// Cancelling gives nothing, which ChooseSound takes as "keep the present sound".
std::optional<std::string> ChooseWaveFile(QWidget* pOwner) {
    QFileDialog dialog(pOwner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(DialogFilter(kWaveFileFilter));
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    PrepareModalDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The absolute path keeps the choice independent of the current directory.
    return QFileInfo(dialog.selectedFiles().front()).absoluteFilePath().toStdString();
}

} // namespace

CGeneralPage::CGeneralPage(QWidget* pParent)
    : COptionsPage(pParent), m_fnChooseFile(ChooseWaveFile) {
    setObjectName(QStringLiteral("dialog%1").arg(IDD_GENERAL_PAGE));
    setWindowTitle(QStringLiteral("General"));

    auto* pStart = new QGroupBox(QStringLiteral("Start "), this);
    m_pRunAtStartUp = MakeCheckBox(IDC_RUN_AT_STARTUP, QStringLiteral("Launch on Startup"),
                                   "Launch Nivlor on Startup");
    m_pRunMinimized = MakeCheckBox(IDC_RUN_MINIMIZED, QStringLiteral("Launch minimized"),
                                   "Launch Nivlor minimized");
    auto* pStartLayout = new QVBoxLayout(pStart);
    pStartLayout->addWidget(m_pRunAtStartUp);
    pStartLayout->addWidget(m_pRunMinimized);

    auto* pAlarm = new QGroupBox(QStringLiteral("Alarm"), this);
    m_pPlayWarning = MakeCheckBox(IDC_PLAY_WARNING, QStringLiteral("\"Warning\" sound enabled"),
                                  "Enable audio notification when your PC is attacked");
    m_pWarningSound = MakeSoundEdit(IDC_WARNING_SOUND);
    m_pLocateWarning = MakeIconButton(IDC_LOCATE_WARNING, "Locate sound");
    m_pTestWarning = MakeIconButton(IDC_TEST_WARNING, "Test sound");
    m_pPlayInfected = MakeCheckBox(IDC_PLAY_INFECTED, QStringLiteral("\"Infected\" sound enabled"),
                                   "Enable audio notification when your PC is infected");
    m_pInfectedSound = MakeSoundEdit(IDC_INFECTED_SOUND);
    m_pLocateInfected = MakeIconButton(IDC_LOCATE_INFECTED, "Locate sound");
    m_pTestInfected = MakeIconButton(IDC_TEST_INFECTED, "Test sound");
    auto* pAlarmLayout = new QGridLayout(pAlarm);
    // The grid has three columns: a check box spans all of them, and the row below it holds the
    // path, the locate button and the test button.
    pAlarmLayout->addWidget(m_pPlayWarning, 0, 0, 1, 3);
    pAlarmLayout->addWidget(m_pWarningSound, 1, 0);
    pAlarmLayout->addWidget(m_pLocateWarning, 1, 1);
    pAlarmLayout->addWidget(m_pTestWarning, 1, 2);
    pAlarmLayout->addWidget(m_pPlayInfected, 2, 0, 1, 3);
    pAlarmLayout->addWidget(m_pInfectedSound, 3, 0);
    pAlarmLayout->addWidget(m_pLocateInfected, 3, 1);
    pAlarmLayout->addWidget(m_pTestInfected, 3, 2);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pStart);
    pLayout->addWidget(pAlarm);
    pLayout->addStretch();

    // ChooseSound gets a reference to the string inside m_options, so one method serves both
    // sounds. The lambda reads the member at the click, not when it is connected.
    connect(m_pLocateWarning, &QPushButton::clicked, this,
            [this] { ChooseSound(m_options.m_strWarningSound); });
    connect(m_pLocateInfected, &QPushButton::clicked, this,
            [this] { ChooseSound(m_options.m_strInfectedSound); });
    // Plays the path held in m_options, so a path just typed is heard only once TakeValues has
    // taken it.
    connect(m_pTestWarning, &QPushButton::clicked, this,
            [this] { PlayAlertSound(m_options.m_strWarningSound); });
    connect(m_pTestInfected, &QPushButton::clicked, this,
            [this] { PlayAlertSound(m_options.m_strInfectedSound); });
}

QLineEdit* CGeneralPage::MakeSoundEdit(int nId) {
    auto* pEdit = new QLineEdit(this);
    pEdit->setObjectName(CModelessDialog::ControlName(nId));
    pEdit->setMaxLength(kSoundPathLength);
    // textEdited comes from the user's typing and not from setText, so filling the edit in
    // ShowValues does not report a change.
    connect(pEdit, &QLineEdit::textEdited, this, &COptionsPage::Changed);
    return pEdit;
}

CIconButton* CGeneralPage::MakeIconButton(int nId, const char* pszTooltip) {
    auto* pButton = new CIconButton(this);
    pButton->setObjectName(CModelessDialog::ControlName(nId));
    pButton->setToolTip(QString::fromLatin1(pszTooltip));
    // 32 + 8 = 40 pixels each way, which leaves 4 on each side of a centred icon.
    pButton->setFixedSize(kIconSize + 8, kIconSize + 8);
    return pButton;
}

void CGeneralPage::InitPage() {
    m_options = LoadGeneralOptions();
    // The buttons have no pictures until now; the constructor gives them only their name, tooltip
    // and size.
    m_pLocateWarning->SetIcons(IDI_LOCATE_SOUND, 0, kIconSize, kIconSize);
    m_pLocateInfected->SetIcons(IDI_LOCATE_SOUND, 0, kIconSize, kIconSize);
    m_pTestWarning->SetIcons(IDI_TEST_SOUND, 0, kIconSize, kIconSize);
    m_pTestInfected->SetIcons(IDI_TEST_SOUND, 0, kIconSize, kIconSize);
}

void CGeneralPage::ShowValues() {
    m_pRunAtStartUp->setChecked(m_options.m_bRunAtStartUp);
    m_pRunMinimized->setChecked(m_options.m_bRunMinimized);
    m_pPlayWarning->setChecked(m_options.m_bPlayWarning);
    m_pPlayInfected->setChecked(m_options.m_bPlayInfected);
    // The string is read as UTF-8, and TakeValues writes UTF-8 back, so a path with other than
    // English letters survives the round trip.
    m_pWarningSound->setText(QString::fromStdString(m_options.m_strWarningSound));
    m_pInfectedSound->setText(QString::fromStdString(m_options.m_strInfectedSound));
}

bool CGeneralPage::TakeValues() {
    m_options.m_bRunAtStartUp = m_pRunAtStartUp->isChecked();
    m_options.m_bRunMinimized = m_pRunMinimized->isChecked();
    m_options.m_bPlayWarning = m_pPlayWarning->isChecked();
    m_options.m_bPlayInfected = m_pPlayInfected->isChecked();
    m_options.m_strWarningSound = m_pWarningSound->text().toStdString();
    m_options.m_strInfectedSound = m_pInfectedSound->text().toStdString();
    // No value on this page is refused, so leaving it is never held up from here.
    return true;
}

void CGeneralPage::ChooseSound(std::string& strSound) {
    // strSound is one of the strings in m_options; a cancelled choice leaves it as it was.
    if (std::optional<std::string> strChosen = m_fnChooseFile(this))
        strSound = *strChosen;
    // The file dialog may have moved the current directory.
    (void)EnterWorkFolder();
    // The page's values, not the controls', are shown again: what was changed
    // in the controls since the page was opened or last left is undone.
    ShowValues();
}

bool CGeneralPage::Save() {
    SaveGeneralOptions(m_options);
    return true;
}

} // namespace nivlor
