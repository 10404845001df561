/*
 * Gives a window one shortcut for each tab key, all calling the same step function with +1 or -1.
 */
#include "app/common/tab_switch_keys.h"

#include <QKeySequence>
#include <QShortcut>

namespace nivlor {

void AddTabSwitchKeys(QWidget& window, std::function<void(int nStep)> fnStep) {
    // Qt reports Shift+Tab as Key_Backtab, so the backward key is listed under that name, with and
    // without Shift.
    const struct {
        QKeyCombination m_keys;
        int m_nStep;
    } aTabKeys[] = {{Qt::CTRL | Qt::Key_Tab, 1},
                    {Qt::CTRL | Qt::Key_PageDown, 1},
                    {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, -1},
                    {Qt::CTRL | Qt::Key_Backtab, -1},
                    {Qt::CTRL | Qt::Key_PageUp, -1}};
    for (const auto& key : aTabKeys) {
        auto* pShortcut = new QShortcut(QKeySequence(key.m_keys), &window);
        const int nStep = key.m_nStep;
        // Each connection holds its own copy of fnStep, so whatever that refers to must live as
        // long as the window.
        QObject::connect(pShortcut, &QShortcut::activated, &window,
                         [fnStep, nStep] { fnStep(nStep); });
    }
}

} // namespace nivlor
