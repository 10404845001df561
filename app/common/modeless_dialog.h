// A dialog template turned into a modeless, resizable main window: it
// deletes itself once closed, keeps anchored controls at its right and
// bottom edges, never becomes smaller than it was made, and remembers the
// size the user gave it in the profile.
//
// The controls live in the central area; each is named "control<id>" after
// its number, which is how anchors find them.
#pragma once

#include "app/shell/control_anchors.h"
#include "app/shell/window_size_memory.h"

#include <QMainWindow>

namespace nivlor {

class CModelessDialog : public QMainWindow {
    Q_OBJECT

public:
    explicit CModelessDialog(int nSizeMemoryId, QWidget* pParent = nullptr);
    // Writes the size when the window was resized since it was made.
    ~CModelessDialog() override;

    void AddAnchor(int nControlId, unsigned nFlags);
    QWidget* Control(int nControlId) const;
    static QString ControlName(int nControlId);

protected:
    // The first step of the window's initialisation, once its template is
    // built: the remembered size, and the template's size as the least.
    void RestoreRememberedSize();
    // After the anchored controls have followed a size change.
    virtual void OnClientSized() {}

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void FollowClientSize(const QSize& clientSize);

    // Sized by the window's own size: a change of the bars inside it is no resize.
    CWindowSizeMemory m_sizeMemory;
    CControlAnchors m_anchors;
    // The central area's size that the anchored controls were last placed for.
    QSize m_lastClientSize;
};

} // namespace nivlor
