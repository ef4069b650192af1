// The settings file NUV.INI: reading (with every clamp and fallback) at start-up and writing
// at exit, all keys in section "NUV".
#include "clock/settings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/chrony_link.h"
#include "link/port_devices.h"
#include "link/serial_port.h"
#include "platform/common/face_name.h"
#include "platform/message_box.h"
#include "platform/profile.h"

namespace {

constexpr const char* kChronySection = "Chrony";
// [Desktop]: what the program does on a desktop beyond its window (CloseToTray).
constexpr const char* kDesktopSection = "Desktop";
// CloseToTray was in the file at load: it is written back even when 0. A file without it
// stays without it until the user turns the option on.
bool CloseToTrayKeyRead = false;

// The settings file while ReadFaceSettings, LoadSettings or SaveSettings runs on this thread:
// read once, changed in memory, written once. Outside them a key is read on its own.
thread_local ProfileFile* OpenFile = nullptr;

// Set when LoadSettings found something in the file's place that it could not read: the
// defaults it then took are not written over it at exit.
bool FileUnreadableAtLoad = false;

// Opens the settings file for the functions of this file for as long as it lives.
class SettingsFileScope {
  public:
    explicit SettingsFileScope(bool readNow) : file(kSettingsFileName, readNow), outer(OpenFile) {
        OpenFile = &file;
    }
    ~SettingsFileScope() { OpenFile = outer; }
    SettingsFileScope(const SettingsFileScope&) = delete;
    SettingsFileScope& operator=(const SettingsFileScope&) = delete;

    ProfileFile file;
    ProfileFile* outer;
};

int ReadInt(const char* key, int defaultValue) {
    if (OpenFile != nullptr) return OpenFile->GetInt(kSettingsSection, key, defaultValue);
    return GetPrivateProfileIntA(kSettingsSection, key, defaultValue, kSettingsFileName);
}

void ReadString(const char* key, const char* defaultValue, char* buffer, DWORD size) {
    if (OpenFile != nullptr)
        OpenFile->GetString(kSettingsSection, key, defaultValue, buffer, size);
    else
        GetPrivateProfileStringA(kSettingsSection, key, defaultValue, buffer, size,
                                 kSettingsFileName);
}

// Only inside SaveSettings, whose scope writes the file once at its end.
void WriteString(const char* key, const char* value) {
    OpenFile->WriteString(kSettingsSection, key, value);
}

void WriteInt(const char* key, long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    WriteString(key, text);
}

// Reads up to `count` comma-separated integers the way "%d,%d,..." does: each number may be
// preceded by white space and carries an optional sign; the commas must follow the numbers
// directly. Values saturate to the 32-bit range of their kind (unsigned fields wrap a negative
// value as the unsigned conversion does). Returns how many fields were read.
int ScanFields(const char* text, int count, long long* values) {
    const char* p = text;
    int read = 0;
    while (read < count) {
        if (read > 0) {
            if (*p != ',') break;
            ++p;
        }
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        if (!std::isdigit(static_cast<unsigned char>(*p))) break;
        long long magnitude = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            if (magnitude < 10'000'000'000LL) magnitude = magnitude * 10 + (*p - '0');
            ++p;
        }
        values[read++] = negative ? -magnitude : magnitude;
    }
    return read;
}

int32_t AsInt(long long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint32_t AsUnsigned(long long value) {
    if (value > static_cast<long long>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<uint32_t>(value); // a negative value wraps, as "%u" reads it
}

} // namespace

int (*PortProbe)(int comNumber) = ProbePort; // opens and at once closes the port

// ---- start-up keys: the clock-face font and colour, the show state ----------------------

void ReadFontKey(FaceSettings* face) {
    char text[80];
    ReadString("Font", "Courier New", text, sizeof text);
    // At most 31 bytes, whole characters of a name beyond Latin-1 (kept in UTF-8).
    const std::string name = FaceNameBytes(FaceNameText(text));
    std::snprintf(face->faceName, sizeof face->faceName, "%s", name.c_str());
}

void ReadThreeDKey(FaceSettings* face) {
    int value = ReadInt("3D", 2);
    if (value == 2) {
        face->color = GetSysColor(COLOR_BTNFACE);
        settings.threeD = 1;
    } else {
        settings.threeD = value;
    }
}

void ReadColorKey(FaceSettings* face) {
    const COLORREF buttonFace = GetSysColor(COLOR_BTNFACE);
    char defaultText[24];
    std::snprintf(defaultText, sizeof defaultText, "%ld", static_cast<long>(buttonFace));
    char text[79];
    ReadString("Color", defaultText, text, sizeof text);
    long long value = 0;
    if (ScanFields(text, 1, &value) == 1) {
        // Only the red, green and blue bytes make a colour.
        face->color = static_cast<COLORREF>(static_cast<uint32_t>(value) & 0x00FFFFFFu);
    } else {
        MessageBeep(0);
        face->color = buttonFace;
    }
}

void ReadStyleKey(FaceSettings* face) {
    char text[79];
    ReadString("Style", "0,700,1,128", text, sizeof text);
    long long fields[4] = {0, 0, 0, 0};
    int read = ScanFields(text, 4, fields);
    if (read == 4) {
        if (AsUnsigned(fields[0]) == 2) settings.startMinimized = 1;
        settings.placement.showCmd = 1;
        face->weight = AsInt(fields[1]);
        face->italic = AsInt(fields[2]);
        face->charSet = AsInt(fields[3]);
    } else {
        MessageBeep(0);
        settings.placement.showCmd = read >= 1 ? AsUnsigned(fields[0]) : 0;
        face->weight = 400;
        face->italic = 0;
        face->charSet = 128;
    }
}

void ReadFaceSettings(FaceSettings* face) {
    SettingsFileScope file(true);
    ReadFontKey(face);
    ReadThreeDKey(face);
    ReadColorKey(face);
    ReadStyleKey(face);
}

void ReadStartupSettings(ConnectionRecord* record) {
    FaceSettings face{};
    std::snprintf(face.faceName, sizeof face.faceName, "%.31s", record->FaceLogFont.lfFaceName);
    face.weight = record->FaceLogFont.lfWeight;
    face.italic = record->FaceLogFont.lfItalic;
    face.charSet = record->FaceLogFont.lfCharSet;
    face.color = record->FaceColor;
    ReadFaceSettings(&face);
    std::snprintf(record->FaceLogFont.lfFaceName, sizeof record->FaceLogFont.lfFaceName, "%s",
                  face.faceName);
    record->FaceLogFont.lfWeight = face.weight;
    record->FaceLogFont.lfItalic = static_cast<BYTE>(face.italic);
    record->FaceLogFont.lfCharSet = static_cast<BYTE>(face.charSet);
    record->FaceColor = face.color;
}

// ---- every other key ---------------------------------------------------------------------

int LoadSettings(HWND window) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr) return 0;
    SettingsFileScope file(true);
    FileUnreadableAtLoad = !file.file.Readable();
    char text[80];

    // Com: negative probes ports 1-4 (port 1 when none opens); above 4 is port 1.
    int com = ReadInt("Com", -1);
    if (com < 0) {
        int found = 1;
        for (int port = 1; port <= 4; ++port) {
            if (PortProbe(port) == 1) {
                found = port;
                break;
            }
        }
        record->PortNumber = static_cast<BYTE>(found);
    } else if (com > 4) {
        record->PortNumber = 1;
    } else {
        record->PortNumber = static_cast<BYTE>(com);
    }

    int baud = ReadInt("Baud", 9600);
    record->BaudRate = (baud == 1200 || baud == 2400) ? baud : 9600;

    settings.country = static_cast<uint16_t>(ReadInt("Country", 0));
    if (settings.country >= 5) settings.country = 0;
    record->ServiceIndex = settings.country;

    ReadString("Command", "ATZ", settings.command, kCommandSize);
    ReadString("DialType", "T", text, 2);
    settings.dialType = text[0] == 'P' ? Pulse : Tone;
    ReadString("Line", "0,", settings.line, kLineSize);
    static const char* const kHostDefaults[kHostCount] = {
        "1-303-494-4774", "31-15-2617181", "32-2-3730320", "49-531-512038", "43-3-16472366"};
    for (int i = 0; i < kHostCount; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "Host%d", i + 1);
        ReadString(key, kHostDefaults[i], settings.host[i], kHostSize);
    }

    settings.interval = ReadInt("Interval", 7);
    if (settings.interval > 99) settings.interval = 99;
    if (settings.interval < 0) settings.interval = 0;
    settings.wait = ReadInt("Wait", 30);
    if (settings.wait > 999) settings.wait = 999;
    if (settings.wait < 10) settings.wait = 10;
    settings.interrupt = ReadInt("Interrupt", 5);
    if (settings.interrupt > 10) settings.interrupt = 10;
    if (settings.interrupt < 1) settings.interrupt = 1;
    settings.displayPeriod = 1000 / settings.interrupt;

    // Options: nine fields, each compared unsigned.
    ReadString("Options", "0,0,0,0,1,1,1,1,2", text, 20);
    long long parsed[9] = {};
    int32_t options[9];
    if (ScanFields(text, 9, parsed) == 9) {
        for (int i = 0; i < 9; ++i) {
            uint32_t value = AsUnsigned(parsed[i]);
            if (i < 4)
                options[i] = value > 1 ? 0 : static_cast<int32_t>(value);
            else if (i < 8)
                options[i] = value > 1 ? 1 : static_cast<int32_t>(value);
            else
                options[i] = value > 2 ? 2 : static_cast<int32_t>(value);
        }
    } else {
        const int32_t fallback[9] = {0, 0, 0, 0, 1, 0, 1, 1, 2};
        std::memcpy(options, fallback, sizeof options);
        settings.configState = kConfigIncomplete;
    }
    settings.outsideLineFirst = options[0];
    settings.dontSynchronize = options[1];
    settings.dontCorrect = options[2];
    settings.quickHangup = options[3];
    settings.createLog = options[4];
    settings.showError = options[5];
    settings.showDialog = options[6];
    settings.updateDate = options[7];
    settings.dayOfWeekStyle = options[8];
    settings.lastDayOfWeekStyle = options[8] != 0 ? options[8] : 2;

    ReadString("Machine", "NON", text, 10);
    if (text[0] == 'I') {
        settings.machine = IbmAt;
    } else if (text[0] == 'P') {
        settings.machine = Others;
    } else {
        settings.machine = Unset;
        settings.configState = kConfigIncomplete;
    }

    settings.power = ReadInt("Power", 1);
    settings.showDate = ReadInt("ShowDate", 0);

    ReadString("OS", "UNKNOW", text, 10);
    if (text[0] == '9') {
        settings.os = Win95;
    } else if (text[0] == 'N') {
        settings.os = NT;
    } else {
        if (text[0] == 'U') settings.configState = kConfigIncomplete;
        OSVERSIONINFOA version{};
        version.dwOSVersionInfoSize = 148;
        if (GetVersionExA(&version))
            settings.os = version.dwPlatformId == VER_PLATFORM_WIN32_NT ? NT : Win95;
        else
            settings.os = NT;
    }

    settings.mmTimer = ReadInt("M.M.Timer", 1);

    ReadString("Position", "50,44,204,196,0,0,0", text, 79);
    long long position[7] = {};
    int read = ScanFields(text, 7, position);
    WINDOWPLACEMENT& placement = settings.placement;
    if (read > 0) placement.rcNormalPosition.left = AsInt(position[0]);
    if (read > 1) placement.rcNormalPosition.top = AsInt(position[1]);
    if (read > 2) placement.rcNormalPosition.right = AsInt(position[2]);
    if (read > 3) placement.rcNormalPosition.bottom = AsInt(position[3]);
    if (read > 4) placement.flags = AsUnsigned(position[4]);
    if (read > 5) placement.ptMinPosition.x = AsInt(position[5]);
    if (read > 6) placement.ptMinPosition.y = AsInt(position[6]);
    if (read < 7) MessageBeep(0);

    settings.noTitle = ReadInt("NoTitle", 0);
    settings.topMost = ReadInt("TopMost", 0);

    int autoClose = ReadInt("AutoClose", 0);
    if (autoClose < 0 || autoClose > 999) autoClose = 0;
    settings.autoClose = autoClose;
    settings.autoCloseActive = autoClose;
    settings.autoCloseCountdown = autoClose;

    settings.goodAberration = ReadInt("GoodAberration", 0);
    if (static_cast<uint32_t>(settings.goodAberration) > 9) settings.goodAberration = 0;
    settings.adjustTime = ReadInt("AdjustTime", 0);
    settings.adjustInt = ReadInt("AdjustInt", 12);
    if (static_cast<uint32_t>(settings.adjustInt) > 12) settings.adjustInt = 12;
    settings.correct = ReadInt("Correct", 0);
    if (settings.correct < 0 || settings.correct > 9) settings.correct = 0;
    settings.tdkWait = ReadInt("TdkWait", 30);

    // [Chrony]: chronyd's reference-clock socket, and whether the program still sets the clock.
    char socket[kChronySocketPathSize + 1] = {};
    OpenFile->GetString(kChronySection, "Socket", "", socket, sizeof socket);
    SetChronyLink(socket, OpenFile->GetInt(kChronySection, "SetClock", 1) != 0);

    const int closeToTray = OpenFile->GetInt(kDesktopSection, "CloseToTray", -1);
    CloseToTrayKeyRead = closeToTray != -1;
    settings.closeToTray = closeToTray > 0 ? 1 : 0;
    return 1;
}

int SaveSettings(HWND window) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr) return 0;
    SettingsFileScope file(false);
    char text[96];

    WriteInt("Com", record->PortNumber);
    WriteInt("Country", settings.country);
    WriteInt("Baud",
             (record->BaudRate == 1200 || record->BaudRate == 2400) ? record->BaudRate : 9600);
    WriteString("Command", settings.command);
    WriteString("DialType", settings.dialType == Pulse ? "P" : "T");
    WriteString("Line", settings.line);
    for (int i = 0; i < kHostCount; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "Host%d", i + 1);
        WriteString(key, settings.host[i]);
    }
    WriteInt("Interval", settings.interval);
    WriteInt("Wait", settings.wait);
    WriteInt("Interrupt", settings.interrupt);
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%d,%d", settings.outsideLineFirst.load(),
                  settings.dontSynchronize.load(), settings.dontCorrect.load(),
                  settings.quickHangup.load(), settings.createLog.load(), settings.showError.load(),
                  settings.showDialog.load(), settings.updateDate.load(),
                  settings.dayOfWeekStyle.load());
    WriteString("Options", text);
    WriteString("Machine", settings.machine == IbmAt    ? "IBM"
                           : settings.machine == Others ? "PC98"
                                                        : "NON");
    // Latin-1 as always, or UTF-8 for a family that Latin-1 cannot write.
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, record->FaceLogFont.lfFaceName, LF_FACESIZE);
    WriteString("Font", FaceNameBytes(FaceNameText(face)).c_str());
    WriteInt("Color", static_cast<long>(record->FaceColor));

    WINDOWPLACEMENT placement{};
    placement.length = 44;
    if (GetWindowPlacement(window, &placement)) {
        settings.placement = placement;
    } else {
        MessageBeep(0); // the last known placement is written
    }
    const WINDOWPLACEMENT& p = settings.placement;
    std::snprintf(text, sizeof text, "%u,%d,%d,%d", p.showCmd,
                  static_cast<int>(record->FaceLogFont.lfWeight),
                  static_cast<int>(record->FaceLogFont.lfItalic),
                  static_cast<int>(record->FaceLogFont.lfCharSet));
    WriteString("Style", text);
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%u,%d,%d", p.rcNormalPosition.left,
                  p.rcNormalPosition.top, p.rcNormalPosition.right, p.rcNormalPosition.bottom,
                  p.flags, p.ptMinPosition.x, p.ptMinPosition.y);
    WriteString("Position", text);

    WriteInt("NoTitle", settings.noTitle);
    WriteInt("TopMost", settings.topMost);
    WriteInt("AutoClose", settings.autoCloseActive);
    WriteInt("GoodAberration", settings.goodAberration);
    WriteInt("AdjustTime", settings.adjustTime);
    WriteInt("AdjustInt", settings.adjustInt);
    WriteInt("Correct", settings.correct);
    WriteInt("TdkWait", settings.tdkWait);
    WriteInt("Power", settings.power);
    WriteInt("ShowDate", settings.showDate);
    WriteString("OS", settings.os == Win95 ? "95" : "NT");
    WriteInt("M.M.Timer", settings.mmTimer);
    WriteInt("3D", settings.threeD);
    // The devices chosen for ports in the configuration dialog, in the same replacement; the
    // entries of other ports stay as they are in the file.
    WriteChosenPortDevices(file.file);
    if (settings.closeToTray != 0 || CloseToTrayKeyRead)
        OpenFile->WriteString(kDesktopSection, "CloseToTray", settings.closeToTray ? "1" : "0");
    // One replacement of the whole file (errors are not reported to the caller); never over
    // a file that could not be read at start-up.
    if (!FileUnreadableAtLoad) file.file.Commit();
    return 1;
}
