// Any bytes as a Linux start-up file (the first byte picks a desktop entry,
// a systemd unit, a cron table or a user's crontab): the commands found are
// named by themselves, a desktop entry's and a cron line's stand in the file
// as they are, and the lines as items are the file's own bytes, each taken
// out alone.
#include "platform/autostart/start_commands.h"
#include "platform/autostart/watched_lines.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t cbData) {
    using namespace nivlor;
    if (cbData == 0)
        return 0;
    constexpr StartupFileFormat kFormats[] = {
        StartupFileFormat::kDesktopEntry, StartupFileFormat::kUnit,
        StartupFileFormat::kCronTable, StartupFileFormat::kUserCronTable,
        StartupFileFormat::kPlain};
    const StartupFileFormat format = kFormats[pbData[0] % 5];
    const std::string_view svFile(reinterpret_cast<const char*>(pbData) + 1, cbData - 1);
    for (const std::string& strCommand : StartupFileCommands(format, svFile)) {
        if (strCommand.empty() || !CommandNamesFile(strCommand, strCommand))
            std::abort();
        if (format != StartupFileFormat::kUnit && svFile.find(strCommand) == std::string_view::npos)
            std::abort();
    }
    std::size_t nPrevious = 0;
    for (const WatchedLine& line : ReadWatchedLines(svFile)) {
        if (line.m_nLineStart < nPrevious || line.m_nNextLine <= line.m_nLineStart ||
            line.m_nNextLine > svFile.size() ||
            svFile.substr(line.m_nLineStart, line.m_strText.size()) != line.m_strText)
            std::abort();
        const std::string strWithout = WithoutWatchedLine(svFile, line);
        if (strWithout.size() != svFile.size() - (line.m_nNextLine - line.m_nLineStart) ||
            svFile.substr(0, line.m_nLineStart) != strWithout.substr(0, line.m_nLineStart))
            std::abort();
        nPrevious = line.m_nNextLine;
    }
    return 0;
}
