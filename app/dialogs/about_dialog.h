// The About box: the program icon and logo, the version and maker lines, the
// legal notice, a link to the maker's web address and an OK button.
#pragma once

#include "host/prompts.h"

#include <QDialog>

namespace nivlor {

class CHyperLink;

inline constexpr int IDD_ABOUTBOX = 105;

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    // prompts tells why the link could not be opened.
    CAboutDlg(IPrompts& prompts, QWidget* pParent = nullptr);

private:
    CHyperLink* m_pWebLink = nullptr;
};

} // namespace nivlor
