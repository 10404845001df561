// A static text that opens its target: blue under the mouse, a cyan tone
// while it has the focus, grey once visited, black before; a click or the
// space bar follows it, and a failure says why in a message box.
#pragma once

#include "app/shell/link_opening.h"
#include "host/prompts.h"

#include <QLabel>
#include <string>

namespace nivlor {

class CHyperLink : public QLabel {
    Q_OBJECT

public:
    // prompts shows the failure message and must outlive the control.
    CHyperLink(IPrompts& prompts, QWidget* pParent = nullptr);

    // Takes the place of a static control: an empty target becomes its text,
    // an empty text becomes the target.
    void Attach(QLabel* pStatic);
    void SetURL(const std::string& strTarget);
    // The link's font, never underlined.
    void SetFont(const QFont& font);

    // Follows the link: visited on success, else a beep and the reason.
    bool FollowLink();

protected:
    void enterEvent(QEnterEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    void focusInEvent(QFocusEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void UpdateColour();

    IPrompts& m_prompts;
    std::string m_strTarget;
    LinkOpeners m_openers;
    bool m_bOverControl = false;
    bool m_bFocus = false;
    bool m_bVisited = false;
};

// The desktop's opener and the start of a command line, as shell results.
LinkOpeners DesktopLinkOpeners();

} // namespace nivlor
