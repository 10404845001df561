// The main window's flat toolbar: buttons without borders at rest, a raised
// border under the mouse (hot tracking), sunken while pressed, a gripper at
// its left end. Pictures come from one strip of 16-pixel pictures.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <vector>

class QAction;

namespace nivlor {

// In a list of button ids, a separator.
inline constexpr int ID_SEPARATOR = 0;

class CToolBarEx : public QToolBar {
    Q_OBJECT

public:
    explicit CToolBarEx(QWidget* pParent = nullptr);

    // fnPicture gives picture i of the strip.
    void LoadBitmap(const std::function<QPixmap(int)>& fnPicture) { m_fnPicture = fnPicture; }
    // One button per id, in order, each taking the next picture; ID_SEPARATOR
    // gives a separator and takes none.
    void SetButtons(const std::vector<int>& anIds);
    QAction* Action(int nId) const;
    // Shows another picture of the strip on the button.
    void SetButtonPicture(int nId, int nPicture);
    int GetButtonPicture(int nId) const;

signals:
    void CommandChosen(int nId);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void SetHotButton(int nIndex);
    void CheckMouseLeft();

    std::function<QPixmap(int)> m_fnPicture;
    std::vector<QAction*> m_apButtons;
    int m_nHotButton = -1;
    QTimer m_leaveCheck;
};

} // namespace nivlor
