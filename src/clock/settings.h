// The settings file NUV.INI: every user setting, read and clamped once at start-up and written
// once at exit. Section "NUV". The port number, line speed, clock-face font and colour are kept
// in the window's connection record; everything else in `settings`.
//
// Threads: the fields are written on the window thread only (start-up, the configuration
// dialog, menu commands, the engine's idle tick); the reader and multimedia-timer threads read
// them during a run, while the dialog may change them. So every scalar field is a Shared value
// (each read and write whole), and the three strings (command, line, host) are written and read
// off the window thread only under SettingsTextLock, through the helpers below. The window
// placement is the window thread's alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "clock/shared_value.h"
#include "platform/types.h"

inline constexpr const char* kSettingsFileName = "NUV.INI";
inline constexpr const char* kSettingsSection = "NUV";

inline constexpr int kCommandSize = 79; // Command: 78 characters and the NUL
inline constexpr int kLineSize = 39;    // Line: 38 characters and the NUL
inline constexpr int kHostSize = 59;    // Host1 .. Host5: 58 characters and the NUL
inline constexpr int kHostCount = 5;
inline constexpr int kFaceNameSize = 32; // face name of the clock-face font: 31 and the NUL

enum DialMethod : int32_t { Tone = 0, Pulse = 1 };
enum MachineKind : int32_t { Unset = 0, IbmAt = 1, Others = 2 };
enum OperatingSystem : int32_t { Win95 = 0, NT = 1 };

// Values of configState.
inline constexpr int32_t kConfigIncomplete = 0; // the configuration dialog opens at start-up
inline constexpr int32_t kConfigConfirmed = 1;  // just confirmed in the dialog
inline constexpr int32_t kConfigComplete = 2;   // the initial value

struct Settings {
    Shared<uint16_t> country = 0;       // Country 0-4: the time service; also the log's date order
                                        // (0 month/day/year, 1-4 day/month/year)
    char command[kCommandSize] = {};    // Command: modem initialisation command
    Shared<DialMethod> dialType = Tone; // DialType: Tone or Pulse
    char line[kLineSize] = {};          // Line: outside-line prefix
    char host[kHostCount][kHostSize] = {}; // Host1-Host5: the services' telephone numbers
    Shared<int32_t> interval = 7;          // Interval 0-99: days between automatic synchronizations
    Shared<int32_t> wait = 30;             // Wait 10-999: waiting period in seconds
    Shared<int32_t> interrupt = 5;         // Interrupt 1-10: display updates per second
    Shared<int32_t> displayPeriod = 200;   // 1000 / interrupt: the idle window-timer period in ms
    Shared<int32_t> outsideLineFirst = 0;  // Options 1: dial `line` before the number
    Shared<int32_t> dontSynchronize = 0;   // Options 2: no automatic synchronization
    Shared<int32_t> dontCorrect = 0;       // Options 3: no automatic correction
    Shared<int32_t> quickHangup = 0;       // Options 4: kept and shown in the dialog only
    Shared<int32_t> createLog = 1;         // Options 5: write DEVO.LOG
    Shared<int32_t> showError = 1;         // Options 6: show error messages
    Shared<int32_t> showDialog = 1;        // Options 7: show the result of a run
    Shared<int32_t> updateDate = 1;        // Options 8: also take the date from the service
    Shared<int32_t> dayOfWeekStyle = 2;    // Options 9, 0-2: 0 day name not shown, 1 or 2 its style
    Shared<int32_t> lastDayOfWeekStyle = 2; // 1-2: the style Day of Week switches back on
    Shared<MachineKind> machine = Unset;    // Machine: IBM AT compatible, other, or not chosen yet
    Shared<int32_t> power = 1;              // Power: check and correct after a resume from suspend
    Shared<int32_t> showDate = 0;           // ShowDate: the clock face shows the date
    Shared<OperatingSystem> os = NT;        // OS: Windows 95/98 or NT
    Shared<int32_t> mmTimer = 1;            // M.M.Timer: multimedia timer for corrections
    WINDOWPLACEMENT placement = {44, 0, 1, {0, 0}, {0, 0}, {50, 44, 204, 196}};
    // Position and Style field 1: the window placement
    Shared<int32_t> noTitle = 0;   // NoTitle: the window has no title bar
    Shared<int32_t> topMost = 0;   // TopMost: the window stays on top
    Shared<int32_t> autoClose = 0; // AutoClose 0-999: minutes; what Auto exit switches on
    // 0-999: the running value, 0 = Auto exit off; written back
    Shared<int32_t> autoCloseActive = 0;
    Shared<int32_t> autoCloseCountdown = 0; // minutes left, counted down by the engine
    Shared<int32_t> goodAberration = 0;     // GoodAberration 0-9: minutes; 0 = no limit
    Shared<int32_t> adjustTime = 0;         // AdjustTime: HHMM anchoring corrections, 0 = none
    Shared<int32_t> adjustInt = 12;         // AdjustInt 0-12: hours between scheduled corrections
    Shared<int32_t> correct = 0;            // Correct 0-9: smallest correction, tenths of a second
    Shared<int32_t> tdkWait = 30;       // TdkWait: seconds after CONNECT before "TELJJY"; <= 0 none
    Shared<int32_t> threeD = 1;         // 3D: the clock face is drawn raised
    Shared<int32_t> startMinimized = 0; // start as an icon
    Shared<int32_t> closeToTray = 0;    // [Desktop] CloseToTray: the close box hides the window
    Shared<int32_t> configState = kConfigComplete; // 0 incomplete, 1 just confirmed, 2 complete
};

extern Settings settings;

// Guards the strings of `settings` (command, line, host). The window thread writes them only
// with SetSettingText; another thread reads them only with CopySettingText, or under this lock
// itself when it needs several at once. Start-up (before the reader and timer threads exist)
// and tests that fill the settings before starting a thread may write them directly.
extern std::mutex SettingsTextLock;

// Copies the setting string `src` into `dst` (`size` bytes, always NUL-terminated, cut to fit)
// under SettingsTextLock: how the reader and timer threads read a setting string.
void CopySettingText(char* dst, std::size_t size, const char* src);

// Replaces the setting string `dst` (`size` bytes) by `src`, cut to fit, under
// SettingsTextLock: how the window thread changes a setting string while a run may read it.
void SetSettingText(char* dst, std::size_t size, const char* src);

// What start-up reads before the settings proper (Font, 3D, Color, Style) for the clock-face
// font and colour in the connection record. The caller fills it with the record's initial
// values; ReadFaceSettings changes what the keys say.
struct FaceSettings {
    char faceName[kFaceNameSize]; // Font: face name, at most 31 bytes (UTF-8 beyond Latin-1)
    int32_t weight;               // Style field 2
    int32_t italic;               // Style field 3
    int32_t charSet;              // Style field 4
    COLORREF color;               // the face colour (Color; 3D = 2 resets it to button face)
};

// Reads Font, 3D, Color and Style, in that order, into `face` and into settings.threeD,
// settings.startMinimized and settings.placement.showCmd. A malformed Color or Style beeps
// and falls back. Each key can also be read alone with the functions below.
void ReadFaceSettings(FaceSettings* face);
void ReadFontKey(FaceSettings* face);
void ReadThreeDKey(FaceSettings* face);
void ReadColorKey(FaceSettings* face);
void ReadStyleKey(FaceSettings* face);

// ReadFaceSettings into the record's clock-face font description (face name, weight, italic,
// character set) and FaceColor, starting from the values the record holds. Start-up calls it
// before the record is attached to the window.
struct ConnectionRecord;
void ReadStartupSettings(ConnectionRecord* record);

// Reads every other key into `settings` and the window's connection record. Returns 0 when
// the window has no connection record, else 1.
int LoadSettings(HWND window);

// Writes every key in the file's order. Returns 0 when the window has no connection record,
// else 1. Write errors are ignored.
int SaveSettings(HWND window);

// Asks whether serial port `comNumber` (1-4) opens, by opening and at once closing it:
// 1 when it opened, else 0. Used for a negative Com. It is ProbePort of the serial layer;
// tests point it at their own answer.
extern int (*PortProbe)(int comNumber);
