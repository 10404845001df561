/*
 * Prints message boxes as plain text and turns typed lines into button choices. The public calls
 * name their buttons and take the mutex, then AskLocked writes the box and reads lines until
 * MatchAnswer finds a button or the input ends. The constructors differ only in the source of
 * lines they put behind one callable, so the asking loop is the same for streams and descriptors.
 */
#include "console/console_prompts.h"

#include "console/answer_lines.h"
#include "platform/text/control_characters.h"

#include <cctype>
#include <iostream>
#include <memory>

namespace nivlor {
namespace {

constexpr const char* kAlertCaption = "Nivlor Alert";
// The control characters a box's text is laid out with.
constexpr const char* kKeptInText = "\n\t";

// The two vectors run in parallel: the index chosen by name picks the result, so both need the
// same length and order. The escape index counts into them too.
struct ButtonSet {
    std::vector<std::string> m_astrNames;
    std::vector<MessageResult> m_anResults;
    int m_nEscapeIndex;
};

ButtonSet ButtonsOf(MessageButtons buttons) {
    using R = MessageResult;
    switch (buttons) {
    case MessageButtons::Ok:
        return {{"OK"}, {R::Ok}, 0};
    case MessageButtons::OkCancel:
        return {{"OK", "Cancel"}, {R::Ok, R::Cancel}, 1};
    case MessageButtons::YesNo:
        return {{"Yes", "No"}, {R::Yes, R::No}, 1};
    case MessageButtons::YesNoCancel:
        return {{"Yes", "No", "Cancel"}, {R::Yes, R::No, R::Cancel}, 2};
    case MessageButtons::RetryCancel:
        return {{"Retry", "Cancel"}, {R::Retry, R::Cancel}, 1};
    case MessageButtons::AbortRetryIgnore:
        return {{"Abort", "Retry", "Ignore"}, {R::Abort, R::Retry, R::Ignore}, 0};
    }
    // Reached only by a value outside the enumerators above; the box then has one button and
    // returns without reading input.
    return {{"OK"}, {R::Ok}, 0};
}

// The name as shown: accelerator marks removed, "&&" kept as one "&".
std::string ShownName(const std::string& strName) {
    std::string strShown;
    for (size_t i = 0; i < strName.size(); ++i) {
        if (strName[i] == '&') {
            // The bounds test comes first, so a lone "&" at the end is just dropped. "Save &&
            // E&xit" is shown as "Save & Exit".
            if (i + 1 < strName.size() && strName[i + 1] == '&') {
                strShown += '&';
                ++i;
            }
            continue;
        }
        strShown += strName[i];
    }
    return strShown;
}

// The cast keeps bytes above 127 from reaching tolower as negative values, for which its behaviour
// is undefined.
std::string Lower(std::string strText) {
    for (char& c : strText)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return strText;
}

// Also takes off the carriage return that a line ended by "\r\n" keeps after getline. A blank text
// comes back empty, as the two ends meet.
std::string Trimmed(const std::string& strText) {
    size_t nBegin = 0;
    size_t nEnd = strText.size();
    while (nBegin < nEnd && std::isspace(static_cast<unsigned char>(strText[nBegin])))
        ++nBegin;
    while (nEnd > nBegin && std::isspace(static_cast<unsigned char>(strText[nEnd - 1])))
        --nEnd;
    return strText.substr(nBegin, nEnd - nBegin);
}

// The index of the button the answer names, or -1.
int MatchAnswer(const std::string& strAnswer, const std::vector<std::string>& astrShown) {
    const std::string strWanted = Lower(Trimmed(strAnswer));
    // Without this, a blank line would match a button whose shown name is empty.
    if (strWanted.empty())
        return -1;
    // Whole names go before first letters, so a button named "A" can be chosen even beside
    // "Abort".
    for (size_t i = 0; i < astrShown.size(); ++i) {
        if (Lower(astrShown[i]) == strWanted)
            return static_cast<int>(i);
    }
    if (strWanted.size() != 1)
        return -1;
    // For Disinfect/Disconnect/Cancel, "d" finds index 0, meets index 1 and gives -1, while "c"
    // gives 2.
    int nFound = -1;
    for (size_t i = 0; i < astrShown.size(); ++i) {
        if (astrShown[i].empty() || Lower(astrShown[i].substr(0, 1)) != strWanted)
            continue;
        if (nFound >= 0)
            return -1; // shared by two buttons: names neither
        nFound = static_cast<int>(i);
    }
    return nFound;
}

} // namespace

CConsolePrompts::CConsolePrompts() : CConsolePrompts(std::cin, std::cout) {}

// Both streams are kept by reference and must outlive this object. The double negation turns the
// stream getline returns into a bool.
CConsolePrompts::CConsolePrompts(std::istream& input, std::ostream& output)
    : m_fnReadLine([&input](std::string& strLine) { return !!std::getline(input, strLine); }),
      m_output(output) {}

// std::function needs a copyable callable; the shared pointer provides that, and copies of the
// callable would go on reading from the same CAnswerLines.
CConsolePrompts::CConsolePrompts(int nInput, int nStop, std::ostream& output)
    : m_fnReadLine([pLines = std::make_shared<CAnswerLines>(nInput, nStop)](std::string& strLine) {
          return pLines->ReadLine(strLine);
      }),
      m_output(output) {}

// The icon and the modal flag have no effect on the printed box.
MessageResult CConsolePrompts::MessageBox(const std::string& text, const std::string& caption,
                                          MessageButtons buttons, MessageIcon, bool) {
    const ButtonSet set = ButtonsOf(buttons);
    // Held while waiting for the answer, so no other thread's box comes between a question and its
    // line. The mutex is not recursive, hence AskLocked and not AskButton below.
    std::lock_guard lock(m_mutex);
    return set.m_anResults[AskLocked(text, caption, set.m_astrNames, set.m_nEscapeIndex)];
}

AlertDialogAnswer CConsolePrompts::RunAlertDialog(const std::string& text) {
    // In the order of the button names passed below, since the index returned picks the answer.
    static const AlertDialogAnswer kAnswers[] = {AlertDialogAnswer::Disconnect,
                                                 AlertDialogAnswer::Continue};
    return kAnswers[AskButton(text, kAlertCaption, {"Disconnect", "Continue"}, 1)];
}

DisinfectDialogAnswer CConsolePrompts::RunDisinfectDialog(const std::string& text) {
    static const DisinfectDialogAnswer kAnswers[] = {DisinfectDialogAnswer::Disinfect,
                                                     DisinfectDialogAnswer::Disconnect,
                                                     DisinfectDialogAnswer::Cancel};
    return kAnswers[AskButton(text, kAlertCaption, {"Disinfect", "Disconnect", "Cancel"}, 2)];
}

int CConsolePrompts::AskButton(const std::string& text, const std::string& caption,
                               const std::vector<std::string>& astrButtons, int nEscapeIndex) {
    std::lock_guard lock(m_mutex);
    return AskLocked(text, caption, astrButtons, nEscapeIndex);
}

int CConsolePrompts::AskLocked(const std::string& text, const std::string& caption,
                               const std::vector<std::string>& astrButtons, int nEscapeIndex) {
    m_output << EscapeControlCharacters(caption, kKeptInText) << ": "
             << EscapeControlCharacters(text, kKeptInText) << '\n';
    // No input is read here, so the flush is what brings the text out before the caller goes on.
    if (astrButtons.size() <= 1) {
        m_output.flush();
        return 0;
    }
    std::vector<std::string> astrShown;
    std::string strChoices;
    for (const std::string& strName : astrButtons) {
        astrShown.push_back(ShownName(strName));
        strChoices += (strChoices.empty() ? "" : "/") + astrShown.back();
    }
    // An index outside the buttons, such as -1, falls back to 0, so callers can use the result as
    // an index unchecked.
    const int nEscape =
        nEscapeIndex >= 0 && nEscapeIndex < static_cast<int>(astrButtons.size()) ? nEscapeIndex : 0;
    // Each pass takes one line, so the loop ends with the input at the latest.
    std::string strLine;
    while (true) {
        // A line that names no button repeats only the choices, not the text. The flush must come
        // before the read, which may block.
        m_output << '(' << strChoices << ")?\n";
        m_output.flush();
        if (!m_fnReadLine(strLine))
            return nEscape;
        const int nChosen = MatchAnswer(strLine, astrShown);
        if (nChosen >= 0)
            return nChosen;
    }
}

} // namespace nivlor
