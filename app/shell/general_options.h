// The General page's values without a widget: what it reads when first shown
// (with the page's own defaults), what it stores, and the work folder put back
// after a file dialog.
#pragma once

#include <string>

namespace nivlor {

struct GeneralOptions {
    bool m_bRunAtStartUp = true;
    bool m_bRunMinimized = true;
    bool m_bPlayWarning = true;
    bool m_bPlayInfected = true;
    std::string m_strWarningSound;
    std::string m_strInfectedSound;
};

// Empty sound paths become the current directory followed by the default
// sound's tail.
GeneralOptions LoadGeneralOptions();

// Writes the six values, then sets or removes the start-up entries.
void SaveGeneralOptions(const GeneralOptions& options);

} // namespace nivlor
