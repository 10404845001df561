// Every section and key of the application profile, with the default each
// reader applies. Where two readers of one key apply different defaults, both
// are here, named for the reader; each reader keeps its own.
#pragma once

namespace nivlor {

// The program's name: the main window's caption, the profile's application
// key, the start-up value's name and the tray tooltip.
inline constexpr const char* kAppName = "Nivlor";

// ---- Section "Settings" ----
inline constexpr const char* kSectionSettings = "Settings";

// Full path of the installation folder, written by the installation.
inline constexpr const char* kKeyLocation = "Location";
inline constexpr const char* kDefaultLocation = "";

// Registry subkey name of the chosen network adapter; empty: none chosen.
inline constexpr const char* kKeyAdapterName = "AdapterName";
inline constexpr const char* kDefaultAdapterName = "";

// 0/1: start hidden in the tray.
inline constexpr const char* kKeyRunMinimized = "RunMinimized";
inline constexpr int kDefaultRunMinimizedMainWindow = 0;
inline constexpr int kDefaultRunMinimizedGeneralPage = 1;

// 0/1: start the program at log-on. The key has always been spelled so.
inline constexpr const char* kKeyRunAtStartUp = "RunAtStrartUp";
inline constexpr int kDefaultRunAtStartUp = 1;

// Wave files played for an attack and for an infection of this computer.
// The attack report plays nothing for an empty path; the General page shows
// the current directory followed by the tail below while the value is empty.
inline constexpr const char* kKeyWarningSound = "WarningSound";
inline constexpr const char* kKeyInfectedSound = "InfectedSound";
inline constexpr const char* kDefaultWarningSoundAttackReport = "";
inline constexpr const char* kDefaultInfectedSoundAttackReport = "";
inline constexpr const char* kDefaultWarningSoundTail = "/Sounds/Warning.wav";
inline constexpr const char* kDefaultInfectedSoundTail = "/Sounds/Infected.wav";

// 0/1: play the sounds above.
inline constexpr const char* kKeyPlayWarning = "PlayWarning";
inline constexpr int kDefaultPlayWarning = 1;
inline constexpr const char* kKeyPlayInfected = "PlayInfected";
inline constexpr int kDefaultPlayInfected = 1;

// 0/1: registry monitor on.
inline constexpr const char* kKeyEnabledRegmon = "EnabledRegmon";
inline constexpr int kDefaultEnabledRegmon = 1;

// 0/1: read and written back by the Monitor page only.
inline constexpr const char* kKeyEnabledNetmon = "EnabledNetmon";
inline constexpr int kDefaultEnabledNetmon = 1;

// Index of the Options page active when the sheet was last closed with OK
// (0 General, 1 Monitor).
inline constexpr const char* kKeyLastActivePage = "LastActivePage";
inline constexpr int kDefaultLastActivePage = 1;

// 0/1, stored as the opposite of the main window's flags: 1 the Netstat tab
// shows numeric addresses; 1 it lists all connections, not only established ones.
inline constexpr const char* kKeyResolveEnabled = "ResolveEnabled";
inline constexpr int kDefaultResolveEnabled = 1;
inline constexpr const char* kKeyEstablishedEnabled = "EstablishedEnabled";
inline constexpr int kDefaultEstablishedEnabled = 1;

// ---- Section "Advanced" ----
inline constexpr const char* kSectionAdvanced = "Advanced";

// 0 answer Back Orifice packets with counter-replies, 1 send no answer,
// 2 accepted by the monitor settings loader and treated like 1.
inline constexpr const char* kKeyAnswerMode = "AnswerMode";
inline constexpr int kDefaultAnswerModeMonitorLoader = 0;
inline constexpr int kDefaultAnswerModeMonitorPage = 1;

// The counter-replies' bounds: one address is answered at most once in
// ReplyWindow seconds, and at most RepliesPerSecond reply sets go out in one
// second in all; 0 sets no bound, negative values give the defaults.
inline constexpr const char* kKeyReplyWindow = "ReplyWindow";
inline constexpr int kDefaultReplyWindow = 10;
inline constexpr const char* kKeyRepliesPerSecond = "RepliesPerSecond";
inline constexpr int kDefaultRepliesPerSecond = 10;

// 0/1: every attack report is also sent to the system log.
inline constexpr const char* kKeySyslog = "Syslog";
inline constexpr int kDefaultSyslog = 1;

// The attack report's reverse name look-up: the longest it waits for the
// name service, in milliseconds, and how long an answer or a failure is kept,
// in seconds. Values out of range give the defaults.
inline constexpr const char* kKeyLookupTimeout = "LookupTimeout";
inline constexpr int kDefaultLookupTimeout = 2000;
inline constexpr int kMaxLookupTimeout = 60000;
inline constexpr const char* kKeyLookupCacheTime = "LookupCacheTime";
inline constexpr int kDefaultLookupCacheTime = 300;
inline constexpr int kMaxLookupCacheTime = 86400;

// nivlor.log's bound: past "MaxLogSizeKB" KiB it is renamed nivlor.log.1 and
// the older ones move up, "LogFiles" of them kept. Values out of range give
// the defaults.
inline constexpr const char* kKeyMaxLogSizeKB = "MaxLogSizeKB";
inline constexpr int kDefaultMaxLogSizeKB = 10240;
inline constexpr int kMinMaxLogSizeKB = 1;
inline constexpr int kMaxMaxLogSizeKB = 4194304;
inline constexpr const char* kKeyLogFiles = "LogFiles";
inline constexpr int kDefaultLogFiles = 5;
inline constexpr int kMaxLogFiles = 99;

// The most attack reports written one by one in a minute; those beyond are
// counted and said in one summary line a type of attack. Values out of range
// give the default.
inline constexpr const char* kKeyReportsPerMinute = "ReportsPerMinute";
inline constexpr int kDefaultReportsPerMinute = 3000;
inline constexpr int kMaxReportsPerMinute = 1000000;

// The folder where pppd leaves the pid files of the point-to-point links that
// the alert dialogs' Disconnect hangs up. Left at /run, /var/run is looked in
// too, for systems on which it is a folder of its own.
inline constexpr const char* kKeyPppPidFolder = "PppPidFolder";
inline constexpr const char* kDefaultPppPidFolder = "/run";
inline constexpr const char* kLegacyPppPidFolder = "/var/run";

// Live capture: the kernel's capture buffer in KiB, where frames wait while
// the monitor thread is busy. Values out of range give the default.
inline constexpr const char* kKeyCaptureBufferSize = "CaptureBufferSize";
inline constexpr int kDefaultCaptureBufferSize = 1536;
inline constexpr int kMinCaptureBufferSize = 64;
inline constexpr int kMaxCaptureBufferSize = 1048576;

// ---- Section "Mail" ----
// SMTP server, sender and recipient of the abuse mail; the Mail dialog fills
// in its own suggestions while they are empty.
inline constexpr const char* kSectionMail = "Mail";
inline constexpr const char* kKeyMailServer = "MailServer";
inline constexpr const char* kKeyFrom = "From";
inline constexpr const char* kKeyTo = "To";
inline constexpr const char* kDefaultMailText = "";
// The Mail dialog's suggestions while a value is empty, shown and written
// back: the server, the sender's address (after the login name and a blank),
// and the recipient when none could be derived from the log.
inline constexpr const char* kMailServerPlaceholder = "Enter mail server here";
inline constexpr const char* kFromAddressPlaceholder = "<your.address@example.com>";
inline constexpr const char* kToPlaceholder = "Support <abuse@example.com>";

// ---- Section "Safeports" ----
// One safe TCP port number in decimal under each of "port1" to "port100",
// kept through CProfileList; readers stop at the first empty entry.
inline constexpr const char* kSectionSafeports = "Safeports";
inline constexpr const char* kSafePortKeyFormat = "port%d";
inline constexpr int kSafePortCount = 100;

// ---- Section "PendingDeletions" ----
// Infected files the program could not move into the quarantine folder at
// once; it moves them at its next start. Each entry is named by the file's
// path and holds its device and inode ("2049 1234567"), so that a file put
// under that name since is left alone.
inline constexpr const char* kSectionPendingDeletions = "PendingDeletions";

// ---- Section "21e" ----
// The main dialog's size memory: its identifier 542 in lower-case hexadecimal.
// Outer width and height in pixels; 0 keeps the size of the window's template.
inline constexpr const char* kSectionMainWindowSize = "21e";
inline constexpr const char* kKeyCX = "CX";
inline constexpr const char* kKeyCY = "CY";
inline constexpr int kDefaultCX = 0;
inline constexpr int kDefaultCY = 0;
// The widths the user gave the columns of the tabs' lists, but the last,
// which stretches: decimal pixels separated by commas; none: the lists' own.
inline constexpr const char* kKeyRegistryColumns = "RegistryColumns";
inline constexpr const char* kKeyProcessColumns = "ProcessColumns";
inline constexpr const char* kKeyNetstatColumns = "NetstatColumns";

// ---- Registry places outside the profile's sections ----

// The registry monitor's watch list, a subkey beside the sections (HKEY_CURRENT_USER).
inline constexpr const char* kRegistryMonitorKey = "Software\\Orbanex\\Nivlor\\Registry monitor";

// The start-up entry: value kAppName under this HKEY_LOCAL_MACHINE key.
inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The services started before anyone logs on (HKEY_LOCAL_MACHINE), where
// trojans put themselves.
inline constexpr const char* kRunServicesKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";

// The installed network adapters (HKEY_LOCAL_MACHINE).
inline constexpr const char* kNetAdaptersKey = "System\\CurrentControlSet\\Services\\Class\\Net";

// The program's file name in the work folder.
inline constexpr const char* kProgramFileName = "nivlor";

} // namespace nivlor
