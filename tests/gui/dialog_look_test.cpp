// Every dialog of the program and its main window, as a user sees them:
// the program's icon, no minimise or maximise button on a dialog of fixed
// size, the Tab key going through the controls in reading order, and, at
// any scale factor (the test also runs with QT_SCALE_FACTOR=2) and with a
// dark palette, no control smaller than it needs to show its text and no
// text in a colour that does not stand out from its background.
#include "app/common/modal_dialog.h"
#include "app/common/resource_pictures.h"
#include "app/dialogs/about_dialog.h"
#include "app/dialogs/alert_dialog_windows.h"
#include "app/dialogs/mail_dialog.h"
#include "app/options/options_dlg.h"
#include "app/window/wnd_list_dlg.h"
#include "settings/profile.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>
#include <memory>

using namespace nivlor;

namespace {

// A palette of light text on dark grounds, as a desktop's dark theme gives.
QPalette DarkPalette() {
    QPalette palette;
    const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, QColor(60, 60, 64));
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, QColor(60, 110, 200));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Link, QColor(120, 170, 255));
        palette.setColor(group, QPalette::LinkVisited, QColor(190, 150, 255));
        palette.setColor(group, QPalette::PlaceholderText, QColor(160, 160, 160));
        palette.setColor(group, QPalette::ToolTipBase, window);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Light, QColor(90, 90, 94));
        palette.setColor(group, QPalette::Midlight, QColor(75, 75, 78));
        palette.setColor(group, QPalette::Mid, QColor(55, 55, 58));
        palette.setColor(group, QPalette::Dark, QColor(25, 25, 27));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 130));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 130, 130));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 130));
    palette.setColor(QPalette::Disabled, QPalette::Window, window);
    palette.setColor(QPalette::Disabled, QPalette::Base, base);
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(60, 60, 64));
    return palette;
}

// The WCAG contrast ratio of two colours.
double Contrast(const QColor& first, const QColor& second) {
    const auto fnLuminance = [](const QColor& colour) {
        const auto fnChannel = [](double c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * fnChannel(colour.redF()) + 0.7152 * fnChannel(colour.greenF()) +
               0.0722 * fnChannel(colour.blueF());
    };
    const double a = fnLuminance(first) + 0.05;
    const double b = fnLuminance(second) + 0.05;
    return a > b ? a / b : b / a;
}

// The controls the Tab key reaches, in its order.
QList<QWidget*> TabChain(QWidget* pDialog) {
    QList<QWidget*> aChain;
    QWidget* pWidget = pDialog;
    for (int n = 0; n < 200; ++n) {
        pWidget = pWidget->nextInFocusChain();
        if (pWidget == pDialog)
            break;
        if ((pWidget->focusPolicy() & Qt::TabFocus) && pWidget->isVisibleTo(pDialog) &&
            pWidget->isEnabled() && pWidget->window() == pDialog && !pWidget->focusProxy())
            aChain.append(pWidget);
    }
    return aChain;
}

QString Describe(const QWidget* pWidget) {
    const QLabel* pLabel = qobject_cast<const QLabel*>(pWidget);
    const QAbstractButton* pButton = qobject_cast<const QAbstractButton*>(pWidget);
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(pWidget->metaObject()->className()), pWidget->objectName(),
             pLabel ? pLabel->text() : pButton ? pButton->text() : QString());
}

// The size a control needs to show what it holds: its size hint, but for
// a push button with text the width of its text, icon and margins (the
// style's hint widens every button to a least width it does not need).
QSize NeededSize(const QWidget* pWidget) {
    const QSize hint = pWidget->sizeHint();
    const QPushButton* pButton = qobject_cast<const QPushButton*>(pWidget);
    if (!pButton || pButton->text().isEmpty() || pButton->inherits("nivlor::CIconButton"))
        return hint;
    QString strText = pButton->text();
    strText.remove(QLatin1Char('&'));
    const QStyle* pStyle = pButton->style();
    int nWidth = pButton->fontMetrics().horizontalAdvance(strText) +
                 2 * pStyle->pixelMetric(QStyle::PM_ButtonMargin, nullptr, pButton) +
                 2 * pStyle->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, pButton);
    if (!pButton->icon().isNull())
        nWidth += pButton->iconSize().width() + 4;
    return QSize(nWidth, hint.height());
}

class CDialogLookTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        InitResourcePictures();
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void init() {
        m_pRegistry = std::make_unique<test::TempRegistry>();
        WriteProfileString("Settings", "AdapterName", "0000");
    }
    void cleanup() {
        QApplication::setPalette(QPalette());
        m_pRegistry.reset();
    }

    void everyDialogHasTheIconAndFixedOnesNoSizeButtons();
    void theTabKeyFollowsTheLayout();
    void nothingIsCutAndNoTextIsInAFixedColour();

private:
    // Each dialog of the program, shown; bFixed: of fixed size.
    struct Shown {
        QString m_strName;
        std::unique_ptr<QDialog> m_pDialog;
        bool m_bFixed;
    };
    std::vector<Shown> ShowDialogs();

    std::unique_ptr<test::TempRegistry> m_pRegistry;
    test::CScriptedPrompts m_prompts;
    test::CRecordingLogWindow m_log;
};

std::vector<CDialogLookTest::Shown> CDialogLookTest::ShowDialogs() {
    std::vector<Shown> aShown;
    auto pGeneral = std::make_unique<COptionsDlg>(QStringLiteral("Options"), m_prompts, nullptr,
                                                  kGeneralPageIndex);
    auto pMonitor = std::make_unique<COptionsDlg>(QStringLiteral("Options"), m_prompts, nullptr,
                                                  kMonitorPageIndex);
    aShown.push_back({QStringLiteral("Options, General"), std::move(pGeneral), true});
    aShown.push_back({QStringLiteral("Options, Monitor"), std::move(pMonitor), true});
    aShown.push_back(
        {QStringLiteral("About"), std::make_unique<CAboutDlg>(m_prompts, nullptr), true});
    m_log.AppendLine("Type of attack: Back Orifice scanning");
    aShown.push_back(
        {QStringLiteral("Mail"), std::make_unique<CMailDialog>(m_prompts, m_log, nullptr), true});
    aShown.push_back({QStringLiteral("Alert"),
                      std::make_unique<CAlertDialogWindow>("Back Orifice ping from 10.0.0.9"),
                      true});
    aShown.push_back({QStringLiteral("Disinfect"),
                      std::make_unique<CDisinfectDialogWindow>("Trojan found: /tmp/sample"),
                      true});
    // Made before any is shown, so that none is made another's owner.
    for (Shown& shown : aShown) {
        shown.m_pDialog->show();
        if (!QTest::qWaitForWindowExposed(shown.m_pDialog.get()))
            qWarning() << shown.m_strName << "was not shown";
    }
    return aShown;
}

void CDialogLookTest::everyDialogHasTheIconAndFixedOnesNoSizeButtons() {
    const QImage programIcon = LoadIcon(IDR_MAINFRAME).pixmap(32, 32).toImage();
    for (const Shown& shown : ShowDialogs()) {
        QDialog& dialog = *shown.m_pDialog;
        QVERIFY2(dialog.windowIcon().pixmap(32, 32).toImage() == programIcon,
                 qPrintable(shown.m_strName));
        if (!shown.m_bFixed)
            continue;
        const Qt::WindowFlags flags = dialog.windowFlags();
        QVERIFY2(!(flags & Qt::WindowMinimizeButtonHint), qPrintable(shown.m_strName));
        QVERIFY2(!(flags & Qt::WindowMaximizeButtonHint), qPrintable(shown.m_strName));
        QVERIFY2(flags & Qt::MSWindowsFixedSizeDialogHint, qPrintable(shown.m_strName));
        QVERIFY2(dialog.minimumSize() == dialog.maximumSize(), qPrintable(shown.m_strName));
    }
    // The sheet of the first start has no owner and still the icon.
    COptionsDlg firstStart(QStringLiteral("Options"), m_prompts);
    QVERIFY(!firstStart.windowIcon().isNull());
}

void CDialogLookTest::theTabKeyFollowsTheLayout() {
    for (const Shown& shown : ShowDialogs()) {
        const QList<QWidget*> aChain = TabChain(shown.m_pDialog.get());
        QVERIFY2(aChain.size() >= 1, qPrintable(shown.m_strName));
        // Each next control lies below the last one's row, or in that row to its right.
        for (int n = 1; n < aChain.size(); ++n) {
            const QRect before(aChain[n - 1]->mapTo(shown.m_pDialog.get(), QPoint()),
                               aChain[n - 1]->size());
            const QRect after(aChain[n]->mapTo(shown.m_pDialog.get(), QPoint()),
                              aChain[n]->size());
            const bool bSameRow = after.top() < before.bottom() && before.top() < after.bottom();
            const bool bInOrder =
                bSameRow ? after.left() >= before.left() : after.top() >= before.top();
            QVERIFY2(bInOrder, qPrintable(shown.m_strName + QStringLiteral(": ") +
                                          Describe(aChain[n - 1]) + QStringLiteral(" then ") +
                                          Describe(aChain[n])));
        }
    }
}

void CDialogLookTest::nothingIsCutAndNoTextIsInAFixedColour() {
    QApplication::setPalette(DarkPalette());
    std::vector<Shown> aShown = ShowDialogs();
    MainWindowServices services;
    services.m_pPrompts = &m_prompts;
    services.m_fnTrayAvailable = [] { return true; };
    services.m_fnQuit = {};
    QPointer<CWndListDlg> pWindow = new CWndListDlg(std::move(services));
    QVERIFY(pWindow->Start());
    QVERIFY(QTest::qWaitForWindowExposed(pWindow));

    std::vector<std::pair<QString, QWidget*>> aWindows;
    for (const Shown& shown : aShown)
        aWindows.emplace_back(shown.m_strName, shown.m_pDialog.get());
    aWindows.emplace_back(QStringLiteral("Main window"), pWindow.data());
    for (const auto& [strName, pTop] : aWindows) {
        for (QWidget* pWidget : pTop->findChildren<QWidget*>()) {
            if (!pWidget->isVisibleTo(pTop) || pWidget->window() != pTop)
                continue;
            const QString strWhat = strName + QStringLiteral(": ") + Describe(pWidget);
            // Text that needs all of its size hint to show: labels, buttons, lists to choose from.
            const QLabel* pLabel = qobject_cast<QLabel*>(pWidget);
            const bool bText = (pLabel && !pLabel->text().isEmpty() && !pLabel->wordWrap()) ||
                               qobject_cast<QAbstractButton*>(pWidget) ||
                               qobject_cast<QComboBox*>(pWidget);
            if (bText && !qobject_cast<QTabWidget*>(pWidget->parentWidget())) {
                const QSize hint = NeededSize(pWidget);
                QVERIFY2(pWidget->width() >= hint.width() && pWidget->height() >= hint.height(),
                         qPrintable(strWhat + QStringLiteral(" %1x%2 for %3x%4")
                                                  .arg(pWidget->width())
                                                  .arg(pWidget->height())
                                                  .arg(hint.width())
                                                  .arg(hint.height())));
            }
            if (qobject_cast<QLineEdit*>(pWidget))
                QVERIFY2(pWidget->height() >= pWidget->minimumSizeHint().height(),
                         qPrintable(strWhat + QStringLiteral(" %1 high for %2")
                                                  .arg(pWidget->height())
                                                  .arg(pWidget->minimumSizeHint().height())));
            // Its text stands out from its ground in the palette it draws with.
            const QPalette& palette = pWidget->palette();
            const double dContrast = Contrast(palette.color(pWidget->foregroundRole()),
                                              palette.color(pWidget->backgroundRole()));
            // Grey text of a disabled control may stand out less, but must still show.
            const double dLeast = pWidget->isEnabled() ? 3.0 : 1.5;
            QVERIFY2(dContrast >= dLeast, qPrintable(strWhat + QStringLiteral(" contrast %1")
                                                                .arg(dContrast)));
        }
    }
    pWindow->close();
    QTRY_VERIFY(pWindow.isNull());
}

} // namespace

QTEST_MAIN(CDialogLookTest)
#include "dialog_look_test.moc"
