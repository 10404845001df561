// The commands that Linux start-up files start: the Exec= line of a desktop
// entry (XDG autostart), the Exec lines of a systemd unit, the command field
// of a cron line. The files are outside input: any bytes give an answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nivlor {

// The format of a watched start-up file, which says where its commands are.
enum class StartupFileFormat {
    kPlain,       // no command of its own (profile.d, sudoers.d): known by a digest
    kDesktopEntry,// Exec= of the "[Desktop Entry]" group
    kUnit,        // ExecStart=, then the other Exec...= lines, of any section
    kCronTable,   // lines of /etc/crontab and /etc/cron.d: times, a user, the command
    kUserCronTable, // lines of a user's crontab: times and the command
};

// The format named by a watch-list word: "desktop", "unit", "cron",
// "crontab"; any other word is kPlain.
StartupFileFormat StartupFileFormatFromName(std::string_view svName);

// The value of the first "Exec=" line in the "[Desktop Entry]" group, blanks
// around "=" passed over; nothing when there is none or it is empty.
std::vector<std::string> DesktopEntryCommands(std::string_view svFile);

// The values of the unit's Exec lines (ExecStart= first, then ExecStartPre=,
// ExecStartPost=, ExecStop=, ExecReload=... in file order), lines continued
// with a "\" at their end joined; comments ("#", ";") passed over.
std::vector<std::string> UnitFileCommands(std::string_view svFile);

// The command field of one cron line: after five time fields, or one "@"
// word (@reboot, @daily), and with bWithUser the user field. Nothing for a
// blank line, a comment, a variable (NAME=value) or a line cut short.
std::vector<std::string> CronLineCommand(std::string_view svLine, bool bWithUser);

// The commands of every line of a cron table.
std::vector<std::string> CronTableCommands(std::string_view svFile, bool bWithUser);

// The commands of a start-up file of that format.
std::vector<std::string> StartupFileCommands(StartupFileFormat format, std::string_view svFile);

// Whether the command names the file by its whole path: the path stands as a
// word of its own (at the start, or after a blank, a quote, "=", ";", "|",
// "&" or "(", and followed by the end, a blank, a quote, ";", "|", "&" or
// ")"), so "/opt/x" is named by "sh -c '/opt/x -q'" and not by "/opt/xy".
bool CommandNamesFile(std::string_view svCommand, std::string_view svPath);

} // namespace nivlor
