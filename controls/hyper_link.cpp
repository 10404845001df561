/*
 * A label that opens its target on a left click or the space bar and shows its state by colour.
 * The FollowLink method passes the target and the openers to the free function of that name, then
 * either shows its message or marks the link visited. The event handlers set one flag each and
 * call UpdateColour, which works the colour out anew from all the flags.
 */
#include "controls/hyper_link.h"

#include <QApplication>
#include <QEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QUrl>
#include <cmath>

namespace nivlor {

namespace {

// Shell results: above 32 is success.
constexpr int kOpened = 33;
// Both failure codes lie below the limit of 32, in the manner of ShellExecute on Windows.
constexpr int kNoAssociation = 31;
constexpr int kFileNotFound = 2;

const QColor kHoverColour(0, 0, 255);
const QColor kFocusColour(0, 160, 230);
const QColor kVisitedColour(100, 100, 100);
const QColor kUnvisitedColour(0, 0, 0);

// The relative luminance of a colour, for the contrast of two (WCAG).
double Luminance(const QColor& colour) {
    // Undoes the sRGB gamma of a channel between 0 and 1, since only linear values can be weighted
    // and added.
    const auto fnChannel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * fnChannel(colour.redF()) + 0.7152 * fnChannel(colour.greenF()) +
           0.0722 * fnChannel(colour.blueF());
}

// Whether text of one colour shows on the other: a contrast of 3 or more.
bool StandsOut(const QColor& text, const QColor& ground) {
    // The 0.05 also keeps the divisor above zero. Black on white gives 1.05 / 0.05 = 21, equal
    // colours give 1, and the order of the two does not matter.
    const double a = Luminance(text) + 0.05;
    const double b = Luminance(ground) + 0.05;
    return (a > b ? a / b : b / a) >= 3.0;
}

} // namespace

LinkOpeners DesktopLinkOpeners() {
    LinkOpeners openers;
    openers.m_fnShellOpen = [](const std::string& strTarget) {
        // fromUserInput also takes targets written without a scheme. openUrl only tells success
        // from failure, so every failure gets the same code.
        return QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(strTarget)))
                   ? kOpened
                   : kNoAssociation;
    };
    openers.m_fnStartCommand = [](const std::string& strCommandLine) {
        // Splits at spaces but keeps quoted parts whole, so a quoted program path may contain
        // spaces. A blank command line gives an empty list, from which takeFirst must not be
        // called.
        QStringList astrArguments = QProcess::splitCommand(QString::fromStdString(strCommandLine));
        if (astrArguments.isEmpty())
            return kFileNotFound;
        const QString strProgram = astrArguments.takeFirst();
        // The program runs on independently of this one; the result says only whether it could be
        // started.
        return QProcess::startDetached(strProgram, astrArguments) ? kOpened : kFileNotFound;
    };
    return openers;
}

CHyperLink::CHyperLink(IPrompts& prompts, QWidget* pParent)
    : QLabel(pParent), m_prompts(prompts), m_openers(DesktopLinkOpeners()) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    UpdateColour();
}

// Takes over the label's place, look and text, then deletes it, so the caller's pointer is dead
// afterwards.
void CHyperLink::Attach(QLabel* pStatic) {
    setParent(pStatic->parentWidget());
    setObjectName(pStatic->objectName());
    setGeometry(pStatic->geometry());
    setFont(pStatic->font());
    setAlignment(pStatic->alignment());
    setText(pStatic->text());
    delete pStatic;
    // A target given by SetURL before this call wins; otherwise the label's text becomes the
    // target. The other way round, an empty label shows the target.
    if (m_strTarget.empty())
        m_strTarget = text().toStdString();
    if (text().isEmpty())
        setText(QString::fromStdString(m_strTarget));
    setToolTip(QString::fromStdString(m_strTarget));
    // Sets the font copied from the label once more, now without its underline.
    SetFont(font());
    show();
}

void CHyperLink::SetURL(const std::string& strTarget) {
    m_strTarget = strTarget;
    setToolTip(QString::fromStdString(m_strTarget));
}

void CHyperLink::SetFont(const QFont& font) {
    QFont linkFont = font;
    linkFont.setUnderline(false);
    setFont(linkFont);
}

bool CHyperLink::FollowLink() {
    std::string strMessage;
    // The qualifier is needed because the method hides the free function of the same name. A
    // failure leaves the visited state as it was.
    if (!nivlor::FollowLink(m_strTarget, m_openers, strMessage)) {
        QApplication::beep();
        m_prompts.MessageBox(strMessage, "Nivlor", MessageButtons::Ok, MessageIcon::Exclamation);
        return false;
    }
    m_bVisited = true;
    UpdateColour();
    return true;
}

void CHyperLink::UpdateColour() {
    // The link's own colours on a light ground; where one would not show
    // (a dark palette), the desktop's colour for the same state.
    const QPalette desktop = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    // The pointer over the link outranks focus, and focus outranks visited, so a visited link
    // under the pointer shows the hover colour.
    QColor colour = m_bVisited ? kVisitedColour : kUnvisitedColour;
    QPalette::ColorRole nRole = m_bVisited ? QPalette::PlaceholderText : QPalette::WindowText;
    if (m_bOverControl) {
        colour = kHoverColour;
        nRole = QPalette::Link;
    } else if (m_bFocus) {
        colour = kFocusColour;
        nRole = QPalette::Link;
    }
    // Black on a window of (30, 30, 30) has a contrast of about 1.3, so the desktop's colour is
    // used instead.
    if (!StandsOut(colour, desktop.color(QPalette::Window)))
        colour = desktop.color(nRole);
    // Only the link's own palette is changed. The fallback colours come from the parent's, so a
    // colour set here is not read back as the desktop's.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
}

void CHyperLink::enterEvent(QEnterEvent* pEvent) {
    m_bOverControl = true;
    UpdateColour();
    QLabel::enterEvent(pEvent);
}

void CHyperLink::leaveEvent(QEvent* pEvent) {
    m_bOverControl = false;
    UpdateColour();
    QLabel::leaveEvent(pEvent);
}

void CHyperLink::focusInEvent(QFocusEvent* pEvent) {
    m_bFocus = true;
    UpdateColour();
    QLabel::focusInEvent(pEvent);
}

void CHyperLink::focusOutEvent(QFocusEvent* pEvent) {
    m_bFocus = false;
    UpdateColour();
    QLabel::focusOutEvent(pEvent);
}

void CHyperLink::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() != Qt::LeftButton)
        return QLabel::mousePressEvent(pEvent);
    // The focus is taken before the link is followed, so it is already here if a failure brings up
    // a message box.
    setFocus(Qt::MouseFocusReason);
    FollowLink();
}

void CHyperLink::keyPressEvent(QKeyEvent* pEvent) {
    // Other keys go to QLabel, so Return does not follow the link here.
    if (pEvent->key() == Qt::Key_Space)
        FollowLink();
    else
        QLabel::keyPressEvent(pEvent);
}

} // namespace nivlor
