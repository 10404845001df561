/*
 * Keeps a resizable window's anchored controls in place and its size remembered. A derived window
 * builds its central area, adds its anchors and then calls RestoreRememberedSize, which takes the
 * current sizes as the starting point and begins to watch that area. From then on each resize of
 * the area arrives through eventFilter and shifts the controls by the difference from the last
 * size handled. The window's own resizes go to the size memory instead, which the destructor
 * saves.
 */
#include "app/common/modeless_dialog.h"

#include <QEvent>
#include <QLayout>
#include <QResizeEvent>

namespace nivlor {

CModelessDialog::CModelessDialog(int nSizeMemoryId, QWidget* pParent)
    : QMainWindow(pParent), m_sizeMemory(nSizeMemoryId) {
    // Closing deletes the object, so it must be created with new and not be used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
}

CModelessDialog::~CModelessDialog() {
    // The window's own size: the window manager's frame is not the program's.
    m_sizeMemory.Save(width(), height());
}

void CModelessDialog::AddAnchor(int nControlId, unsigned nFlags) {
    m_anchors.Add(nControlId, nFlags);
}

QString CModelessDialog::ControlName(int nControlId) {
    return QStringLiteral("control%1").arg(nControlId);
}

QWidget* CModelessDialog::Control(int nControlId) const {
    return findChild<QWidget*>(ControlName(nControlId));
}

void CModelessDialog::RestoreRememberedSize() {
    setMinimumSize(size());
    // The controls stand where the template put them for the central area's
    // size now; from here on they follow its changes.
    layout()->activate();
    if (centralWidget()) {
        m_lastClientSize = centralWidget()->size();
        centralWidget()->installEventFilter(this);
    }
    int nWidth = 0;
    int nHeight = 0;
    if (m_sizeMemory.ReadRememberedSize(nWidth, nHeight)) {
        // The template's size wins in each direction by itself: 300 x 500 remembered with a
        // minimum of 400 x 300 gives 400 x 500.
        resize(std::max(nWidth, minimumWidth()), std::max(nHeight, minimumHeight()));
        layout()->activate();
    }
}

void CModelessDialog::resizeEvent(QResizeEvent* pEvent) {
    int nDeltaX = 0;
    int nDeltaY = 0;
    // The two differences are not used here; the controls follow the central area, not the window.
    m_sizeMemory.OnClientSize(pEvent->size().width(), pEvent->size().height(), isMinimized(),
                              nDeltaX, nDeltaY);
    QMainWindow::resizeEvent(pEvent);
}

bool CModelessDialog::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched == centralWidget() && pEvent->type() == QEvent::Resize)
        FollowClientSize(static_cast<QResizeEvent*>(pEvent)->size());
    return QMainWindow::eventFilter(pWatched, pEvent);
}

void CModelessDialog::FollowClientSize(const QSize& clientSize) {
    const int nDeltaX = clientSize.width() - m_lastClientSize.width();
    const int nDeltaY = clientSize.height() - m_lastClientSize.height();
    if (!isMinimized() && !clientSize.isEmpty()) {
        // Stored only for a real size. A minimised or empty one leaves the old value, so the next
        // real size brings the whole difference: 400 x 300 to 450 x 280 gives 50 and -20.
        m_lastClientSize = clientSize;
        for (std::uint32_t dwEntry : m_anchors.Entries()) {
            QWidget* pControl = Control(CControlAnchors::ControlId(dwEntry));
            if (!pControl)
                continue;
            const QRect old = pControl->geometry();
            const ControlRect moved =
                CControlAnchors::Follow({old.x(), old.y(), old.width(), old.height()},
                                        CControlAnchors::Flags(dwEntry), nDeltaX, nDeltaY);
            pControl->setGeometry(moved.m_nX, moved.m_nY, moved.m_nWidth, moved.m_nHeight);
        }
    }
    OnClientSized();
}

} // namespace nivlor
