// Message boxes of the console face. A box is written to the output as its
// caption and text:
//
//     Nivlor: Error setting up work folder
//     Program will not work properly.
//
// A box with only an OK button returns at once. Any other box then writes its
// buttons, "(Yes/No/Cancel)?", and reads answer lines from the input until one
// names a button: the button's name in any case, or its first letter where no
// other button of the box starts with that letter. Anything else asks again.
// At the end of the input a box gets the answer closing it would give: Cancel
// where it has a Cancel button, No for Yes/No, and Abort for Abort/Retry/Ignore
// (which cannot be closed; Abort is the answer that ends the operation rather
// than repeating it with no one to ask).
//
// Read from a file descriptor, a box's wait for its answer also ends when
// the stop descriptor becomes readable (a stop signal came): the box then
// gets the answer the end of the input would give, and so does every box
// after it.
//
// The caption and text are written with their control characters but line
// breaks and tabs spelled "\x1B", so no text reaches the terminal as an
// escape sequence.
//
// The alert dialogs are boxes of their own buttons, "Nivlor Alert: TEXT" then
// "(Disconnect/Continue)?" or "(Disinfect/Disconnect/Cancel)?"; at the end of
// the input they get Continue, respectively Cancel, as Escape would.
//
// Any thread may call; boxes are shown one at a time.
#pragma once

#include "host/prompts.h"

#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

namespace nivlor {

class CConsolePrompts : public IPrompts {
public:
    // Standard input and standard output.
    CConsolePrompts();
    CConsolePrompts(std::istream& input, std::ostream& output);
    // Answers read from nInput, each wait ended also by nStop (see above);
    // neither is owned.
    CConsolePrompts(int nInput, int nStop, std::ostream& output);

    MessageResult MessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon icon,
                             bool bSystemModal = false) override;
    AlertDialogAnswer RunAlertDialog(const std::string& text) override;
    DisinfectDialogAnswer RunDisinfectDialog(const std::string& text) override;

    // A box with buttons of the caller's own naming, for the program's dialogs.
    // "&" marks a button's accelerator in its name and is not shown ("&&" is
    // one "&"). Returns the index of the button chosen; with one button, 0 at
    // once; at the end of the input, nEscapeIndex.
    int AskButton(const std::string& text, const std::string& caption,
                  const std::vector<std::string>& astrButtons, int nEscapeIndex);

private:
    int AskLocked(const std::string& text, const std::string& caption,
                  const std::vector<std::string>& astrButtons, int nEscapeIndex);

    std::mutex m_mutex;
    // The next answer line; false at the end of the input.
    std::function<bool(std::string&)> m_fnReadLine;
    std::ostream& m_output;
};

} // namespace nivlor
