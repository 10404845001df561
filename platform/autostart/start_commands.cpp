/*
 * Takes the command lines out of the text of start-up files and tells whether such a command names
 * a given path. StartupFileCommands picks the reader for a format: desktop entries and units are
 * read as key lines, and cron tables go line by line through CronLineCommand, which can also be
 * called on its own. Text that does not fit its format gives an empty list, not an error. The
 * functions keep no state and return copies, so results outlive the text passed in.
 */
#include "platform/autostart/start_commands.h"

#include "platform/text/text_blanks.h"
#include "platform/text/text_lines.h"

#include <cctype>

namespace nivlor {

namespace {

// A "Key=Value" line's key and value, blanks around both cut.
bool SplitKeyLine(std::string_view svLine, std::string_view& svKey, std::string_view& svValue) {
    const std::size_t nEqual = svLine.find('=');
    if (nEqual == std::string_view::npos)
        return false;
    // Only the first "=" divides the line: "Exec=env A=b /opt/x" gives the key "Exec" and the
    // value "env A=b /opt/x".
    svKey = TrimBlanks(svLine.substr(0, nEqual));
    svValue = TrimBlanks(svLine.substr(nEqual + 1));
    return true;
}

bool IsSectionHeader(std::string_view svLine) {
    svLine = TrimBlanks(svLine);
    return !svLine.empty() && svLine.front() == '[';
}

// The next blank-separated field of the text, which loses it.
std::string_view TakeField(std::string_view& svText) {
    // Leading blanks go first, so an empty field comes back only when the text has run out;
    // CronLineCommand relies on that to spot a line cut short.
    svText = TrimBlanks(svText);
    std::size_t nEnd = 0;
    while (nEnd < svText.size() && !IsBlank(svText[nEnd]))
        ++nEnd;
    const std::string_view svField = svText.substr(0, nEnd);
    svText.remove_prefix(nEnd);
    return svField;
}

bool IsVariableLine(std::string_view svLine) {
    std::size_t n = 0;
    while (n < svLine.size() &&
           (std::isalnum(static_cast<unsigned char>(svLine[n])) || svLine[n] == '_'))
        ++n;
    if (n == 0 || std::isdigit(static_cast<unsigned char>(svLine[0])))
        return false;
    // Blanks may stand before the "=", so "PATH = /bin" counts as a variable, while "5 4 * * *"
    // was already turned away by its leading digit.
    return TrimBlanks(svLine.substr(n)).starts_with('=');
}

// "=" opens a word but does not close one: "--run=/opt/x" names "/opt/x", and "/opt/x=1" does not.
bool StartsWord(char c) {
    return IsBlank(c) || c == '"' || c == '\'' || c == '=' || c == ';' || c == '|' || c == '&' ||
           c == '(';
}

bool EndsWord(char c) {
    return IsBlank(c) || c == '"' || c == '\'' || c == ';' || c == '|' || c == '&' || c == ')';
}

} // namespace

StartupFileFormat StartupFileFormatFromName(std::string_view svName) {
    if (svName == "desktop")
        return StartupFileFormat::kDesktopEntry;
    if (svName == "unit")
        return StartupFileFormat::kUnit;
    if (svName == "cron")
        return StartupFileFormat::kCronTable;
    if (svName == "crontab")
        return StartupFileFormat::kUserCronTable;
    return StartupFileFormat::kPlain;
}

std::vector<std::string> DesktopEntryCommands(std::string_view svFile) {
    bool bInGroup = false;
    for (const std::string_view svLine : SplitLines(svFile)) {
        if (IsSectionHeader(svLine)) {
            // The header must match exactly, case included; any other header ends the group, so an
            // Exec= line under an action's header is not taken.
            bInGroup = TrimBlanks(svLine) == "[Desktop Entry]";
            continue;
        }
        std::string_view svKey, svValue;
        if (bInGroup && SplitKeyLine(svLine, svKey, svValue) && svKey == "Exec")
            return svValue.empty() ? std::vector<std::string>() : std::vector{std::string(svValue)};
    }
    return {};
}

std::vector<std::string> UnitFileCommands(std::string_view svFile) {
    std::vector<std::string> astrStart, astrOther;
    std::string strLogical;
    const std::vector<std::string_view> aLines = SplitLines(svFile);
    for (std::size_t n = 0; n < aLines.size(); ++n) {
        std::string_view svLine = TrimBlanks(aLines[n]);
        if (strLogical.empty() && (svLine.starts_with('#') || svLine.starts_with(';')))
            continue;
        // A backslash on the last line has nothing to join, so that line is handled as it stands;
        // waiting for another would lose the text gathered so far.
        if (svLine.ends_with('\\') && n + 1 < aLines.size()) {
            svLine.remove_suffix(1);
            strLogical += svLine;
            strLogical += ' ';
            continue;
        }
        strLogical += svLine;
        std::string_view svKey, svValue;
        // The prefixes of an Exec line ("-", "@", "+", "!", ":") are not
        // part of its command.
        if (SplitKeyLine(strLogical, svKey, svValue))
            while (!svValue.empty() && std::string_view("-@+!:").find(svValue.front()) !=
                                           std::string_view::npos)
                svValue.remove_prefix(1);
        // Both views point into strLogical, so the value is copied into a list before the clear
        // below. A line without "=" leaves the key empty and adds nothing.
        if (svKey.starts_with("Exec") && !svValue.empty())
            (svKey == "ExecStart" ? astrStart : astrOther).emplace_back(svValue);
        strLogical.clear();
    }
    astrStart.insert(astrStart.end(), astrOther.begin(), astrOther.end());
    return astrStart;
}

std::vector<std::string> CronLineCommand(std::string_view svLine, bool bWithUser) {
    // The carriage return goes before the trimming, so that blanks standing in front of it are cut
    // as well.
    if (!svLine.empty() && svLine.back() == '\r')
        svLine.remove_suffix(1);
    svLine = TrimBlanks(svLine);
    if (svLine.empty() || svLine.front() == '#' || IsVariableLine(svLine))
        return {};
    const int nTimeFields = svLine.front() == '@' ? 1 : 5;
    for (int n = 0; n < nTimeFields + (bWithUser ? 1 : 0); ++n)
        if (TakeField(svLine).empty())
            return {};
    svLine = TrimBlanks(svLine);
    if (svLine.empty())
        return {};
    return {std::string(svLine)};
}

std::vector<std::string> CronTableCommands(std::string_view svFile, bool bWithUser) {
    std::vector<std::string> astrCommands;
    for (const std::string_view svLine : SplitLines(svFile))
        for (std::string& strCommand : CronLineCommand(svLine, bWithUser))
            astrCommands.push_back(std::move(strCommand));
    return astrCommands;
}

std::vector<std::string> StartupFileCommands(StartupFileFormat format, std::string_view svFile) {
    switch (format) {
    case StartupFileFormat::kDesktopEntry:
        return DesktopEntryCommands(svFile);
    case StartupFileFormat::kUnit:
        return UnitFileCommands(svFile);
    case StartupFileFormat::kCronTable:
        return CronTableCommands(svFile, true);
    case StartupFileFormat::kUserCronTable:
        return CronTableCommands(svFile, false);
    case StartupFileFormat::kPlain:
        break;
    }
    return {};
}

bool CommandNamesFile(std::string_view svCommand, std::string_view svPath) {
    // An empty path would be found at position 0 and so count as named by an empty command.
    if (svPath.empty())
        return false;
    // The search goes on after a hit inside a longer word: for "/opt/x" in "/opt/xy /opt/x" the
    // hit at 0 is followed by "y", and the one at 8 ends the command and counts.
    for (std::size_t nAt = svCommand.find(svPath); nAt != std::string_view::npos;
         nAt = svCommand.find(svPath, nAt + 1)) {
        const std::size_t nEnd = nAt + svPath.size();
        if ((nAt == 0 || StartsWord(svCommand[nAt - 1])) &&
            (nEnd == svCommand.size() || EndsWord(svCommand[nEnd])))
            return true;
    }
    return false;
}

} // namespace nivlor
