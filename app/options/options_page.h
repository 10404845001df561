// What the Options sheet asks of each of its pages: initialisation when first
// shown, taking the values from the controls when left, and the save.
#pragma once

#include <QWidget>

class QCheckBox;

namespace nivlor {

class COptionsPage : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Initialises the page the first time it becomes active.
    void Activate() {
        if (!m_bInitialised) {
            InitPage();
            m_bInitialised = true;
            ShowValues();
        }
    }
    bool IsInitialised() const { return m_bInitialised; }
    // The page's values from its controls. False when a control holds a text
    // the page cannot take, which stays there to be mended.
    virtual bool TakeValues() = 0;
    // Runs only for an initialised page; false when the page refused to store
    // part of its values.
    virtual bool Save() = 0;

signals:
    // A control changed: the sheet enables Apply.
    void Changed();

protected:
    virtual void InitPage() = 0;
    // A check box named for its id that reports a change when clicked;
    // pszTooltip may be null.
    QCheckBox* MakeCheckBox(int nId, const QString& strText, const char* pszTooltip);
    virtual void ShowValues() = 0;

private:
    bool m_bInitialised = false;
};

} // namespace nivlor
