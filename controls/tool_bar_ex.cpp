/*
 * Turns a list of command ids into toolbar actions and reports a triggered one by its id. An
 * action carries its id as data and its picture number as a property, which the lookups read back.
 * The picture source has to be set before SetButtons, or the buttons start with empty pictures.
 * The bar filters its buttons' events to track the hot one, and a timer that runs only meanwhile
 * clears it.
 */
#include "controls/tool_bar_ex.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QToolButton>

namespace nivlor {

namespace {

// How often the bar looks whether the cursor has left it.
constexpr int kLeaveCheckMs = 250;

} // namespace

CToolBarEx::CToolBarEx(QWidget* pParent) : QToolBar(pParent) {
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_leaveCheck.setInterval(kLeaveCheckMs);
    connect(&m_leaveCheck, &QTimer::timeout, this, &CToolBarEx::CheckMouseLeft);
}

void CToolBarEx::SetButtons(const std::vector<int>& anIds) {
    int nPicture = 0;
    for (int nId : anIds) {
        if (nId == ID_SEPARATOR) {
            addSeparator();
            continue;
        }
        QAction* pAction = addAction(QIcon(m_fnPicture ? m_fnPicture(nPicture) : QPixmap()), {});
        pAction->setData(nId);
        pAction->setProperty("picture", nPicture++);
        connect(pAction, &QAction::triggered, this, [this, nId] { emit CommandChosen(nId); });
        if (QToolButton* pButton = qobject_cast<QToolButton*>(widgetForAction(pAction))) {
            pButton->setAutoRaise(true);
            pButton->setObjectName(QStringLiteral("button%1").arg(nId));
            pButton->installEventFilter(this);
        }
        // Separators are not listed, so a hot index counts buttons only: for the ids 5, 0, 7 the
        // button of 7 has index 1 and picture 1.
        m_apButtons.push_back(pAction);
    }
}

// With duplicate ids the first button wins; an unknown id gives null.
QAction* CToolBarEx::Action(int nId) const {
    for (QAction* pAction : m_apButtons)
        if (pAction->data().toInt() == nId)
            return pAction;
    return nullptr;
}

void CToolBarEx::SetButtonPicture(int nId, int nPicture) {
    QAction* pAction = Action(nId);
    if (!pAction || !m_fnPicture)
        return;
    pAction->setIcon(QIcon(m_fnPicture(nPicture)));
    pAction->setProperty("picture", nPicture);
}

int CToolBarEx::GetButtonPicture(int nId) const {
    QAction* pAction = Action(nId);
    return pAction ? pAction->property("picture").toInt() : -1;
}

bool CToolBarEx::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::Enter || pEvent->type() == QEvent::MouseMove) {
        for (std::size_t nIndex = 0; nIndex < m_apButtons.size(); ++nIndex)
            if (widgetForAction(m_apButtons[nIndex]) == pWatched)
                SetHotButton(static_cast<int>(nIndex));
    }
    // The event is only observed here; it still goes the usual way.
    return QToolBar::eventFilter(pWatched, pEvent);
}

void CToolBarEx::SetHotButton(int nIndex) {
    // Moves within one button end here, without a repaint or a restart of the timer.
    if (nIndex == m_nHotButton)
        return;
    for (int nRedraw : {m_nHotButton, nIndex})
        if (nRedraw >= 0)
            if (QWidget* pButton = widgetForAction(m_apButtons[static_cast<std::size_t>(nRedraw)]))
                pButton->update();
    m_nHotButton = nIndex;
    if (m_nHotButton >= 0)
        m_leaveCheck.start();
    else
        m_leaveCheck.stop();
}

// The test is against the whole bar, so a button stays hot while the cursor is over a gap or
// separator.
void CToolBarEx::CheckMouseLeft() {
    if (!rect().contains(mapFromGlobal(QCursor::pos())))
        SetHotButton(-1);
}

} // namespace nivlor
