// A main window for tests: it records every log line, top-line change,
// attack notification and message box, and answers boxes from a script.
#pragma once

#include "host/main_window_host.h"
#include "platform/win32/event.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace nivlor::test {

// Keeps the log in memory. Each method takes the mutex, so a test can read the lines while another
// thread appends.
class CRecordingLogWindow : public ILogWindow {
public:
    int AppendLine(const std::string& line) override {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
        // The index of the new line, counted from 0: the third append returns 2.
        return static_cast<int>(m_lines.size()) - 1;
    }
    void SetTopLine(int index) override {
        std::lock_guard lock(m_mutex);
        // Stored as given, with no check against the number of lines.
        m_nTopLine = index;
    }
    int GetLineCount() const override {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_lines.size());
    }
    std::string GetLineText(int index) const override {
        std::lock_guard lock(m_mutex);
        // An index outside the log gives an empty string: with three lines, both -1 and 3 do.
        return index >= 0 && index < static_cast<int>(m_lines.size()) ? m_lines[index] : "";
    }
    void Clear() override {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
        // Back to the value it had before the first SetTopLine.
        m_nTopLine = -1;
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    int TopLine() const {
        std::lock_guard lock(m_mutex);
        return m_nTopLine;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    int m_nTopLine = -1;
};

// What was shown: a message box, or one of the two alert dialogs (caption
// "Nivlor Alert", system-modal, no icon and the buttons of Ok).
enum class ShownKind { MessageBox, AlertDialog, DisinfectDialog };

struct ShownMessage {
    std::string m_strText;
    std::string m_strCaption;
    MessageButtons m_nButtons;
    MessageIcon m_nIcon;
    bool m_bSystemModal;
    // Last and with a default, so that MessageBox can leave it out of its initialiser list.
    ShownKind m_nKind = ShownKind::MessageBox;
};

// Boxes and both dialogs share one record, m_shown, which therefore holds them in the order shown,
// but each kind draws on its own answer queue.
class CScriptedPrompts : public IPrompts {
public:
    // Answers given in order; with none left a box gets Cancel, or No for Yes/No.
    void QueueAnswer(MessageResult answer) {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(answer);
    }
    MessageResult MessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon icon, bool bSystemModal) override {
        std::lock_guard lock(m_mutex);
        // Recorded before an answer is picked, so boxes that get a default answer are listed too.
        m_shown.push_back({text, caption, buttons, icon, bSystemModal});
        // An Ok box leaves the queue alone. With one answer queued, an Ok box followed by a Yes/No
        // box gives that answer to the Yes/No box.
        if (buttons == MessageButtons::Ok)
            return MessageResult::Ok;
        if (!m_answers.empty()) {
            MessageResult answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        }
        return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Cancel;
    }
    // Answers of the alert dialogs, in order; with none left they get
    // Continue and Cancel, so that nothing is hung up or removed unasked.
    void QueueAlertAnswer(AlertDialogAnswer answer) {
        std::lock_guard lock(m_mutex);
        m_alertAnswers.push_back(answer);
    }
    void QueueDisinfectAnswer(DisinfectDialogAnswer answer) {
        std::lock_guard lock(m_mutex);
        m_disinfectAnswers.push_back(answer);
    }
    AlertDialogAnswer RunAlertDialog(const std::string& text) override {
        // The queue goes by reference and is first read under the lock in NextDialogAnswer.
        // Locking here as well would lock the non-recursive mutex twice.
        return NextDialogAnswer(text, ShownKind::AlertDialog, m_alertAnswers,
                                AlertDialogAnswer::Continue);
    }
    DisinfectDialogAnswer RunDisinfectDialog(const std::string& text) override {
        return NextDialogAnswer(text, ShownKind::DisinfectDialog, m_disinfectAnswers,
                                DisinfectDialogAnswer::Cancel);
    }
    std::vector<ShownMessage> Shown() const {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    // Common path of both dialogs: records the text with the fixed alert look, then takes the
    // oldest queued answer, or escape when the queue is empty.
    template <typename Answer>
    Answer NextDialogAnswer(const std::string& text, ShownKind nKind, std::deque<Answer>& answers,
                            Answer escape) {
        std::lock_guard lock(m_mutex);
        m_shown.push_back(
            {text, "Nivlor Alert", MessageButtons::Ok, MessageIcon::None, true, nKind});
        if (answers.empty())
            return escape;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    mutable std::mutex m_mutex;
    std::deque<MessageResult> m_answers;
    std::deque<AlertDialogAnswer> m_alertAnswers;
    std::deque<DisinfectDialogAnswer> m_disinfectAnswers;
    std::vector<ShownMessage> m_shown;
};

// Hands out the recording log and the scripted prompts as the host's own. The members are public
// so that a test can set the state and inspect what was recorded.
class CTestHost : public IMainWindowHost {
public:
    ILogWindow& GetLogWindow() override { return m_log; }
    IPrompts& GetPrompts() override { return m_prompts; }
    bool IsHidden() const override { return m_bHidden; }
    void NotifyAttack(const std::string& strRemoteHost) override {
        std::lock_guard lock(m_mutex);
        m_notified.push_back(strRemoteHost);
    }
    CEvent& GetStopEvent() override { return m_stopEvent; }
    std::string GetAdapterName() const override { return m_strAdapterName; }

    std::vector<std::string> Notified() const {
        std::lock_guard lock(m_mutex);
        return m_notified;
    }

    CRecordingLogWindow m_log;
    CScriptedPrompts m_prompts;
    // This flag and the adapter name are read without a lock, so set them before other threads use
    // the host.
    bool m_bHidden = false;
    std::string m_strAdapterName;
    CEvent m_stopEvent;

private:
    // Guards m_notified alone; the log and the prompts each have a mutex of their own.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_notified;
};

} // namespace nivlor::test
