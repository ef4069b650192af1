// The settings file: defaults of a missing file, the clamps and fallbacks of every malformed
// value, the start-up keys read on their own, the order and formats of a saved file, and a
// saved file that reads back to the same settings while keeping what a person added. A load
// opens the file once, a save replaces it once, a killed save leaves the old or the new file,
// and a file that could not be read at start-up is not saved over.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "clock/settings.h"
#include "fake/fake_message_box.h"
#include "link/chrony_link.h"
#include "link/port_devices.h"
#include "link/serial_port.h"

namespace {

// The handle under which SetUp registers the record with SetConnectionOf; LoadSettings and
// SaveSettings are given it, and both return 0 when no record is registered for it.
HWND const kWindow = reinterpret_cast<HWND>(0x77);
// The colour the fake message box reports for button faces; a Color value that cannot be read
// falls back to it, so the rows below expect it after a beep.
constexpr COLORREF kButtonFace = 0x00C8D0D4;

// Every port the code probes, in the order probed; a missing file probes ports 1 to 4.
std::vector<int> Probed;
int OpensPort = 0; // the port that opens, 0 for none
// Stands in for PortProbe: records the port and answers 1 only for OpensPort, so a test picks
// which port opens by setting OpensPort.
int ProbeAnswer(int com) {
    Probed.push_back(com);
    return com == OpensPort ? 1 : 0;
}

class SettingsTest : public ::testing::Test {
  protected:
    // XDG_CONFIG_HOME points at a fresh mkdtemp directory, so the code under test resolves its
    // file to scratch/quorvane/NUV.INI and each test starts with no file.
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
        file = scratch + "/quorvane/NUV.INI";
        // settings is a global, so it is reset here and again in each table row; otherwise one
        // test's loaded values would carry into the next.
        settings = Settings{};
        FakeMessageBox::Reset();
        FakeMessageBox::SetButtonFace(kButtonFace);
        Probed.clear();
        OpensPort = 0;
        PortProbe = ProbeAnswer;
        // The record starts with a font and colour that a load must leave alone when the file has
        // no font or colour keys.
        record = std::make_unique<ConnectionRecord>();
        record->FaceLogFont.lfWeight = 700;
        record->FaceLogFont.lfItalic = 1;
        record->FaceLogFont.lfCharSet = 128;
        std::snprintf(record->FaceLogFont.lfFaceName, LF_FACESIZE, "Courier New");
        record->FaceColor = kButtonFace;
        // Without this registration LoadSettings and SaveSettings return 0 and touch no file.
        SetConnectionOf(kWindow, record.get());
    }
    void TearDown() override {
        // Unregisters the record before unique_ptr frees it, then removes the whole scratch tree.
        SetConnectionOf(nullptr, nullptr);
        std::system(("rm -rf '" + scratch + "'").c_str());
    }

    void Put(const std::string& text) {
        // mkdir fails harmlessly when the directory exists; binary mode keeps \r\n and a byte
        // order mark exactly as given.
        mkdir((scratch + "/quorvane").c_str(), 0700);
        std::ofstream(file, std::ios::binary) << text;
    }
    // Reads in binary, so line endings and any byte order mark are compared as written.
    std::string Contents() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Start-up's order: the four start-up keys, then the rest.
    void LoadAll() {
        // An ASSERT in a void helper returns only from the helper, so a failed load is reported
        // but the calling test goes on.
        ReadStartupSettings(record.get());
        ASSERT_EQ(LoadSettings(kWindow), 1);
    }

    std::string scratch, file;
    std::unique_ptr<ConnectionRecord> record;
};

// With no file each of ports 1 to 4 is probed and none answers, so the port falls back to 1; every
// other value takes its default, nothing beeps, and the configuration is marked incomplete.
TEST_F(SettingsTest, AMissingFileGivesEveryDefaultAndAsksForTheConfiguration) {
    LoadAll();
    EXPECT_EQ(Probed, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(record->PortNumber, 1); // none opened
    EXPECT_EQ(record->BaudRate, 9600);
    EXPECT_EQ(record->ServiceIndex, 0);
    EXPECT_STREQ(record->FaceLogFont.lfFaceName, "Courier New");
    EXPECT_EQ(record->FaceLogFont.lfWeight, 700);
    EXPECT_EQ(record->FaceLogFont.lfItalic, 1);
    EXPECT_EQ(record->FaceLogFont.lfCharSet, 128);
    EXPECT_EQ(record->FaceColor, kButtonFace);

    const Settings& s = settings;
    EXPECT_EQ(s.country, 0);
    EXPECT_STREQ(s.command, "ATZ");
    EXPECT_EQ(s.dialType, Tone);
    EXPECT_STREQ(s.line, "0,");
    EXPECT_STREQ(s.host[0], "1-303-494-4774");
    EXPECT_STREQ(s.host[1], "31-15-2617181");
    EXPECT_STREQ(s.host[2], "32-2-3730320");
    EXPECT_STREQ(s.host[3], "49-531-512038");
    EXPECT_STREQ(s.host[4], "43-3-16472366");
    EXPECT_EQ(s.interval, 7);
    EXPECT_EQ(s.wait, 30);
    EXPECT_EQ(s.interrupt, 5);
    // 200 follows from the default interrupt of 5: 1000 / 5.
    EXPECT_EQ(s.displayPeriod, 200);
    // Gathered in the order the Options key holds them.
    const int32_t options[] = {s.outsideLineFirst, s.dontSynchronize, s.dontCorrect,
                               s.quickHangup,      s.createLog,       s.showError,
                               s.showDialog,       s.updateDate,      s.dayOfWeekStyle};
    EXPECT_EQ(std::vector<int32_t>(options, options + 9),
              (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 1, 1, 2}));
    EXPECT_EQ(s.lastDayOfWeekStyle, 2);
    EXPECT_EQ(s.machine, Unset);
    EXPECT_EQ(s.power, 1);
    EXPECT_EQ(s.showDate, 0);
    EXPECT_EQ(s.os, NT); // the platform answers NT
    EXPECT_EQ(s.mmTimer, 1);
    // The default normal rectangle, used when no Position key is read.
    EXPECT_EQ(s.placement.rcNormalPosition.left, 50);
    EXPECT_EQ(s.placement.rcNormalPosition.top, 44);
    EXPECT_EQ(s.placement.rcNormalPosition.right, 204);
    EXPECT_EQ(s.placement.rcNormalPosition.bottom, 196);
    EXPECT_EQ(s.placement.flags, 0u);
    EXPECT_EQ(s.placement.ptMinPosition.x, 0);
    EXPECT_EQ(s.placement.ptMinPosition.y, 0);
    EXPECT_EQ(s.placement.showCmd, 1u);
    EXPECT_EQ(s.noTitle, 0);
    EXPECT_EQ(s.topMost, 0);
    EXPECT_EQ(s.autoClose, 0);
    EXPECT_EQ(s.autoCloseActive, 0);
    EXPECT_EQ(s.autoCloseCountdown, 0);
    EXPECT_EQ(s.goodAberration, 0);
    EXPECT_EQ(s.adjustTime, 0);
    EXPECT_EQ(s.adjustInt, 12);
    EXPECT_EQ(s.correct, 0);
    EXPECT_EQ(s.tdkWait, 30);
    EXPECT_EQ(s.threeD, 1);
    EXPECT_EQ(s.startMinimized, 0);
    EXPECT_EQ(s.configState, kConfigIncomplete);
    EXPECT_EQ(FakeMessageBox::Beeps(), 0);
}

// Machine and OS are given and Options holds all nine values; with these the configuration is
// complete, and every other key takes its default.
TEST_F(SettingsTest, ACompleteFileKeepsTheConfigurationComplete) {
    Put("[NUV]\nMachine=IBM\nOS=95\nOptions=0,0,0,0,1,1,1,1,2\n");
    LoadAll();
    EXPECT_EQ(settings.machine, IbmAt);
    EXPECT_EQ(settings.os, Win95);
    EXPECT_EQ(settings.configState, kConfigComplete);
}

// One malformed or edge value per row: the lines of section NUV and what must follow.
struct Case {
    // One or more key lines, joined with \n, placed right after [NUV].
    const char* lines;
    std::function<void(const Settings&, const ConnectionRecord&)> check;
    // How many times the fake message box must beep for the row; most out-of-range values fall
    // back without a beep.
    int beeps = 0;
    // The state expected once the row's lines and the keys the loop adds are loaded.
    int32_t configState = kConfigComplete;
};

TEST_F(SettingsTest, EveryValueIsClampedOrFallsBack) {
    using S = const Settings&;
    using R = const ConnectionRecord&;
    // Each row gets its own load in the loop below. The long Command keeps its first 78
    // characters, the 70-digit Host3 its first 58, and the 36-character Font its first 31. Machine
    // is matched with case: ibm stays Unset and leaves the configuration incomplete, while PC98
    // reads as Others. OS=Linux falls back to the platform and stays complete; OS=UNIX also falls
    // back but marks it incomplete.
    const Case cases[] = {
        {"Com=7", [](S, R r) { EXPECT_EQ(r.PortNumber, 1); }},
        {"Com=0", [](S, R r) { EXPECT_EQ(r.PortNumber, 0); }},
        {"Com=4", [](S, R r) { EXPECT_EQ(r.PortNumber, 4); }},
        {"Com=-5", [](S, R r) { EXPECT_EQ(r.PortNumber, 3); }}, // port 3 opens in this table
        {"Baud=4800", [](S, R r) { EXPECT_EQ(r.BaudRate, 9600); }},
        {"Baud=1200", [](S, R r) { EXPECT_EQ(r.BaudRate, 1200); }},
        {"Baud=2400", [](S, R r) { EXPECT_EQ(r.BaudRate, 2400); }},
        {"Country=4",
         [](S s, R r) {
             // Country 4 is in range and is copied into ServiceIndex too; 5 falls back to 0, 65537
             // wraps to 1 as 65537 − 65536, and −1, read as 65535, falls back to 0.
             EXPECT_EQ(s.country, 4);
             EXPECT_EQ(r.ServiceIndex, 4);
         }},
        {"Country=5", [](S s, R) { EXPECT_EQ(s.country, 0); }},
        {"Country=65537", [](S s, R) { EXPECT_EQ(s.country, 1); }}, // unsigned 16-bit
        {"Country=-1", [](S s, R) { EXPECT_EQ(s.country, 0); }},
        {"Command="
         "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC",
         [](S s, R) { EXPECT_EQ(std::string(s.command), std::string(78, 'C')); }},
        {"Command=\"AT&F\"", [](S s, R) { EXPECT_STREQ(s.command, "AT&F"); }},
        {"Command=' AT Z '", [](S s, R) { EXPECT_STREQ(s.command, " AT Z "); }},
        {"DialType=Pulse", [](S s, R) { EXPECT_EQ(s.dialType, Pulse); }},
        {"DialType=p", [](S s, R) { EXPECT_EQ(s.dialType, Tone); }},
        {"DialType=X", [](S s, R) { EXPECT_EQ(s.dialType, Tone); }},
        {"Host3="
         "1234567890123456789012345678901234567890123456789012345678901234567890",
         [](S s, R) { EXPECT_EQ(std::strlen(s.host[2]), 58u); }},
        {"Interval=100", [](S s, R) { EXPECT_EQ(s.interval, 99); }},
        {"Interval=-1", [](S s, R) { EXPECT_EQ(s.interval, 0); }},
        {"Wait=1000", [](S s, R) { EXPECT_EQ(s.wait, 999); }},
        {"Wait=9", [](S s, R) { EXPECT_EQ(s.wait, 10); }},
        {"Interrupt=0",
         [](S s, R) {
             // Interrupt is clamped to 1..10 and displayPeriod is 1000 divided by it: 0 → 1 →
             // 1000, 3 → 333 with the remainder dropped, 11 → 10 → 100.
             EXPECT_EQ(s.interrupt, 1);
             EXPECT_EQ(s.displayPeriod, 1000);
         }},
        {"Interrupt=3", [](S s, R) { EXPECT_EQ(s.displayPeriod, 333); }},
        {"Interrupt=11",
         [](S s, R) {
             EXPECT_EQ(s.interrupt, 10);
             EXPECT_EQ(s.displayPeriod, 100);
         }},
        {"Options=0,0,0,0,1,1,1,1",
         [](S s, R) {
             // Eight values instead of nine mark the configuration incomplete; createLog,
             // showDialog, updateDate and dayOfWeekStyle then hold their defaults while showError
             // ends at 0.
             EXPECT_EQ(s.showError, 0);
             EXPECT_EQ(s.createLog, 1);
             EXPECT_EQ(s.showDialog, 1);
             EXPECT_EQ(s.updateDate, 1);
             EXPECT_EQ(s.dayOfWeekStyle, 2);
         },
         0, kConfigIncomplete},
        {"Options=5,5,5,5,5,5,5,5,5",
         [](S s, R) {
             // An out-of-range option takes that option's default: the first four default to 0,
             // the next four to 1, and the style to 2.
             EXPECT_EQ(s.outsideLineFirst + s.dontSynchronize + s.dontCorrect + s.quickHangup, 0);
             EXPECT_EQ(s.createLog + s.showError + s.showDialog + s.updateDate, 4);
             EXPECT_EQ(s.dayOfWeekStyle, 2);
         }},
        {"Options=-1,0,0,0,-1,1,1,1,9", // negative counts as large
         [](S s, R) {
             // −1 and 9 are out of range like 5 above, so each takes its option's default.
             EXPECT_EQ(s.outsideLineFirst, 0);
             EXPECT_EQ(s.createLog, 1);
             EXPECT_EQ(s.dayOfWeekStyle, 2);
         }},
        {"Options=1,1,1,1,0,0,0,0,1",
         [](S s, R) {
             // Every flag set opposite to its default is read as given, and a style of 1 is also
             // copied into lastDayOfWeekStyle.
             EXPECT_EQ(s.outsideLineFirst + s.dontSynchronize + s.dontCorrect + s.quickHangup, 4);
             EXPECT_EQ(s.createLog + s.showError + s.showDialog + s.updateDate, 0);
             EXPECT_EQ(s.dayOfWeekStyle, 1);
             EXPECT_EQ(s.lastDayOfWeekStyle, 1);
         }},
        {"Options=0,0,0,0,1,1,1,1,0",
         [](S s, R) {
             // A style of 0 is taken, but it is not copied into lastDayOfWeekStyle, which keeps 2.
             EXPECT_EQ(s.dayOfWeekStyle, 0);
             EXPECT_EQ(s.lastDayOfWeekStyle, 2);
         }},
        {"Options=0, 0, 0, 0, 1, 1, 1, 1, 2", // 25 characters: only 19 are read
         [](S s, R) { EXPECT_EQ(s.showError, 0); }, 0, kConfigIncomplete},
        {"Machine=PC98", [](S s, R) { EXPECT_EQ(s.machine, Others); }},
        {"Machine=ibm", [](S s, R) { EXPECT_EQ(s.machine, Unset); }, 0, kConfigIncomplete},
        {"OS=NT", [](S s, R) { EXPECT_EQ(s.os, NT); }},
        {"OS=Linux", [](S s, R) { EXPECT_EQ(s.os, NT); }}, // asks the platform, stays complete
        {"OS=UNIX", [](S s, R) { EXPECT_EQ(s.os, NT); }, 0, kConfigIncomplete},
        {"Position=1,2,3",
         [](S s, R) {
             // Three of seven Position values: the three are used, bottom keeps its default 196,
             // and the load beeps once.
             EXPECT_EQ(s.placement.rcNormalPosition.left, 1);
             EXPECT_EQ(s.placement.rcNormalPosition.top, 2);
             EXPECT_EQ(s.placement.rcNormalPosition.right, 3);
             EXPECT_EQ(s.placement.rcNormalPosition.bottom, 196);
         },
         1},
        {"Position=-10,-20,300,400,2,-32000,-32000",
         [](S s, R) {
             // All seven values, in the order left, top, right, bottom, flags, minimum x, minimum
             // y; negative values are taken as given.
             EXPECT_EQ(s.placement.rcNormalPosition.left, -10);
             EXPECT_EQ(s.placement.rcNormalPosition.bottom, 400);
             EXPECT_EQ(s.placement.flags, 2u);
             EXPECT_EQ(s.placement.ptMinPosition.y, -32000);
         }},
        {"AutoClose=1000",
         [](S s, R) { EXPECT_EQ(s.autoClose + s.autoCloseActive + s.autoCloseCountdown, 0); }},
        {"AutoClose=-1", [](S s, R) { EXPECT_EQ(s.autoCloseActive, 0); }},
        {"AutoClose=45",
         [](S s, R) {
             // A value in range sets the configured value, the running value and the countdown
             // alike; 1000 and −1 are refused and all three stay 0.
             EXPECT_EQ(s.autoClose, 45);
             EXPECT_EQ(s.autoCloseActive, 45);
             EXPECT_EQ(s.autoCloseCountdown, 45);
         }},
        {"GoodAberration=-1", [](S s, R) { EXPECT_EQ(s.goodAberration, 0); }},
        {"GoodAberration=10", [](S s, R) { EXPECT_EQ(s.goodAberration, 0); }},
        {"GoodAberration=9", [](S s, R) { EXPECT_EQ(s.goodAberration, 9); }},
        {"AdjustInt=-1", [](S s, R) { EXPECT_EQ(s.adjustInt, 12); }},
        {"AdjustInt=13", [](S s, R) { EXPECT_EQ(s.adjustInt, 12); }},
        {"AdjustInt=0", [](S s, R) { EXPECT_EQ(s.adjustInt, 0); }},
        {"Correct=10", [](S s, R) { EXPECT_EQ(s.correct, 0); }},
        {"Correct=-1", [](S s, R) { EXPECT_EQ(s.correct, 0); }},
        {"Correct=9", [](S s, R) { EXPECT_EQ(s.correct, 9); }},
        {"AdjustTime=2330\nTdkWait=-4",
         [](S s, R) {
             // Neither key is range-checked: 2330 and −4 are taken as written.
             EXPECT_EQ(s.adjustTime, 2330);
             EXPECT_EQ(s.tdkWait, -4);
         }},
        {"Font=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
         [](S, R r) { EXPECT_STREQ(r.FaceLogFont.lfFaceName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"); }},
        {"3D=0",
         [](S s, R r) {
             // The loop adds Color=291, which is 0x123, the same as the preset colour, so the
             // colour reads 0x123 whether 3D is 0 or 1.
             EXPECT_EQ(s.threeD, 0);
             EXPECT_EQ(r.FaceColor, 0x123u);
         }},
        {"3D=1",
         [](S s, R r) {
             // For the Color rows below, −1 is 0xFFFFFFFF and keeps its low three bytes,
             // 0x00FFFFFF; 4278190081 is 0xFF000001 and keeps 1.
             EXPECT_EQ(s.threeD, 1);
             EXPECT_EQ(r.FaceColor, 0x123u);
         }},
        {"3D=2\nColor=",
         [](S s, R r) {
             // 3D=2 is out of range and falls back to 1, and an empty Color falls back to the
             // button face; the row beeps once.
             EXPECT_EQ(s.threeD, 1);
             EXPECT_EQ(r.FaceColor, kButtonFace);
         },
         1},
        {"Color=255", [](S, R r) { EXPECT_EQ(r.FaceColor, 255u); }},
        {"Color=abc", [](S, R r) { EXPECT_EQ(r.FaceColor, kButtonFace); }, 1},
        {"Color=-1", [](S, R r) { EXPECT_EQ(r.FaceColor, 0x00FFFFFFu); }},
        // A colour written as an unsigned number keeps its colour bytes.
        {"Color=4278190081", [](S, R r) { EXPECT_EQ(r.FaceColor, 1u); }},
        {"Style=2,400,0,0",
         [](S s, R r) {
             // Style holds show state, weight, italic and charset. Show state 2 sets
             // startMinimized and leaves showCmd at 1; show state 3 does neither.
             EXPECT_EQ(s.startMinimized, 1);
             EXPECT_EQ(s.placement.showCmd, 1u);
             EXPECT_EQ(r.FaceLogFont.lfWeight, 400);
             EXPECT_EQ(r.FaceLogFont.lfItalic, 0);
             EXPECT_EQ(r.FaceLogFont.lfCharSet, 0);
         }},
        {"Style=3,100,1,2",
         [](S s, R) {
             EXPECT_EQ(s.startMinimized, 0);
             EXPECT_EQ(s.placement.showCmd, 1u);
         }},
        {"Style=2,700",
         [](S s, R r) {
             // A Style with only two values beeps, and its show state goes into showCmd as given
             // without setting startMinimized.
             EXPECT_EQ(s.startMinimized, 0);
             EXPECT_EQ(s.placement.showCmd, 2u);
             EXPECT_EQ(r.FaceLogFont.lfWeight, 400);
             EXPECT_EQ(r.FaceLogFont.lfItalic, 0);
             EXPECT_EQ(r.FaceLogFont.lfCharSet, 128);
         },
         1},
        {"Style=bold", [](S s, R) { EXPECT_EQ(s.placement.showCmd, 0u); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Each row starts from the same state: fresh settings, a reset message box, and the colour
        // and font preset, so a row's effect on them shows.
        settings = Settings{};
        FakeMessageBox::Reset();
        FakeMessageBox::SetButtonFace(kButtonFace);
        // Port 3 is why Com=-5 ends at 3: the out-of-range port leads to probing, and 3 answers.
        OpensPort = 3;
        record->FaceColor = 0x123;
        record->FaceLogFont.lfWeight = 700;
        record->FaceLogFont.lfItalic = 1;
        record->FaceLogFont.lfCharSet = 128;
        // Machine, OS and Options complete unless the row sets them; the colour is kept
        // unless the row sets 3D or Color.
        std::string lines = c.lines;
        // The added keys go after the row's lines, and only when the row's text does not already
        // contain that key name.
        std::string text = "[NUV]\n" + lines + "\n";
        if (lines.find("Machine=") == std::string::npos) text += "Machine=IBM\n";
        if (lines.find("OS=") == std::string::npos) text += "OS=95\n";
        if (lines.find("3D=") == std::string::npos) text += "3D=0\n";
        // 291 is 0x123, the colour preset above, so rows that do not touch colour see it
        // unchanged.
        if (lines.find("Color=") == std::string::npos) text += "Color=291\n";
        Put(text);
        LoadAll();
        c.check(settings, *record);
        // Beeps and the configuration state are checked for every row, not only in the rows that
        // name them.
        EXPECT_EQ(FakeMessageBox::Beeps(), c.beeps);
        EXPECT_EQ(settings.configState, c.configState);
    }
}

// Each start-up key reader can be called alone on the file; the face name, colour and weight go
// into the FaceSettings, while 3D and the start-minimized flag land in the global settings.
TEST_F(SettingsTest, TheStartUpKeysCanBeReadAlone) {
    Put("[NUV]\nFont=Liberation Mono\n3D=0\nColor=65280\nStyle=2,400,0,0\n");
    FaceSettings face{};
    ReadFontKey(&face);
    EXPECT_STREQ(face.faceName, "Liberation Mono");
    ReadThreeDKey(&face);
    EXPECT_EQ(settings.threeD, 0);
    ReadColorKey(&face);
    EXPECT_EQ(face.color, 65280u);
    ReadStyleKey(&face);
    EXPECT_EQ(face.weight, 400);
    EXPECT_EQ(settings.startMinimized, 1);
}

// The Font key is Latin-1 text: a family that Latin-1 can write stays in Latin-1 (as older
// copies read and write it), one that it cannot is kept in UTF-8; each reads back and is saved
// as the same bytes, and a name longer than 31 bytes is cut between characters.
TEST_F(SettingsTest, TheFontFamilyKeepsItsBytesThroughALoadAndASave) {
    // In the last row, "Noto Sans Mono " is 15 bytes and six three-byte characters make 33, too
    // long for 31; cutting at 31 would split the sixth character, so five are kept, 30 bytes.
    struct Case {
        const char* what;
        std::string key;   // the Font key's value in the file
        std::string saved; // the face name read, and the value saved again
    } cases[] = {
        {"plain ASCII", "Liberation Mono", "Liberation Mono"},
        {"Latin-1 with an accent", "Caf\xE9 Mono", "Caf\xE9 Mono"},
        {"Latin-1 that reads as UTF-8 of Latin-1", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"Chinese, in UTF-8", "\xE6\x96\x87\xE6\xB3\x89\xE9\xA9\xBF\xE7\xAD\x89\xE5\xAE\xBD",
         "\xE6\x96\x87\xE6\xB3\x89\xE9\xA9\xBF\xE7\xAD\x89\xE5\xAE\xBD"},
        {"UTF-8 longer than 31 bytes: whole characters only",
         "Noto Sans Mono " + std::string(6, 'X'), "Noto Sans Mono " + std::string(5, 'X')},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::string* text : {&c.key, &c.saved}) // X: a character of three bytes
            for (std::size_t at; (at = text->find('X')) != std::string::npos;)
                text->replace(at, 1, "\xE7\xAD\x89");
        Put("[NUV]\nFont=" + c.key + "\n");
        // Reset each round, so a name left from the previous row cannot pass for this one's.
        std::snprintf(record->FaceLogFont.lfFaceName, LF_FACESIZE, "Courier New");
        LoadAll();
        EXPECT_EQ(std::string(record->FaceLogFont.lfFaceName), c.saved);
        ASSERT_EQ(SaveSettings(kWindow), 1);
        // The saved key must hold exactly the bytes that were read, with no change of encoding.
        EXPECT_NE(Contents().find("\nFont=" + c.saved + "\n"), std::string::npos);
    }
}

TEST_F(SettingsTest, WithoutAConnectionRecordNothingIsReadOrWritten) {
    SetConnectionOf(kWindow, nullptr);
    // Both calls return 0 at once when no record is registered for the handle.
    EXPECT_EQ(LoadSettings(kWindow), 0);
    EXPECT_EQ(SaveSettings(kWindow), 0);
    struct stat st;
    // No file appears, so the save created nothing.
    EXPECT_NE(stat(file.c_str(), &st), 0);
    EXPECT_TRUE(Probed.empty());
}

// Settings far from the defaults, for the file written from them.
void FillDistinctSettings(ConnectionRecord& r) {
    // Each value below differs from its default, so a key read back as its default instead of from
    // the file would show up as a mismatch.
    r.PortNumber = 2;
    r.BaudRate = 2400;
    std::snprintf(r.FaceLogFont.lfFaceName, LF_FACESIZE, "Liberation Mono");
    r.FaceLogFont.lfWeight = 400;
    r.FaceLogFont.lfItalic = 0;
    r.FaceLogFont.lfCharSet = 0;
    // 0x00112233 is written as decimal 1122867 in the saved file.
    r.FaceColor = 0x00112233;
    Settings& s = settings;
    // Country 3 also becomes ServiceIndex 3 when the file is read back.
    s.country = 3;
    std::snprintf(s.command, kCommandSize, "AT&F E0 V1");
    s.dialType = Pulse;
    std::snprintf(s.line, kLineSize, "9,");
    for (int i = 0; i < kHostCount; ++i)
        std::snprintf(s.host[i], kHostSize, "555-000%d", i);
    s.interval = 14;
    s.wait = 45;
    s.interrupt = 4;
    s.displayPeriod = 250;
    s.outsideLineFirst = 1;
    s.dontSynchronize = 0;
    s.dontCorrect = 1;
    s.quickHangup = 1;
    s.createLog = 0;
    s.showError = 1;
    s.showDialog = 0;
    s.updateDate = 0;
    s.dayOfWeekStyle = 1;
    s.lastDayOfWeekStyle = 1;
    s.machine = Others;
    s.power = 0;
    s.showDate = 1;
    s.os = Win95;
    s.mmTimer = 0;
    s.noTitle = 1;
    s.topMost = 1;
    // The configured 30 and the running 15 differ, so the saved AutoClose shows which of them the
    // save writes.
    s.autoClose = 30;
    s.autoCloseActive = 15;
    s.autoCloseCountdown = 15;
    s.goodAberration = 5;
    s.adjustTime = 330;
    s.adjustInt = 6;
    s.correct = 3;
    s.tdkWait = 12;
    s.threeD = 0;
}

TEST_F(SettingsTest, ASavedFileHoldsEveryKeyInOrderAndReadsBackTheSame) {
    FillDistinctSettings(*record);
    // The fake placement, in WINDOWPLACEMENT field order: length 44, flags 2, showCmd 2, minimum
    // position −32000,−32000, maximum position 0,0, normal rectangle 10,20,330,260; Position and
    // Style are written from this answer.
    FakeMessageBox::SetPlacement({44, 2, 2, {-32000, -32000}, {0, 0}, {10, 20, 330, 260}});
    ASSERT_EQ(SaveSettings(kWindow), 1);
    // Options writes the nine values in the order they are read, 1,0,1,1,0,1,0,0,1 for the flags
    // set above; Style begins with showCmd 2 from the placement, and AutoClose is the running 15.
    EXPECT_EQ(Contents(), "[NUV]\n"
                          "Com=2\n"
                          "Country=3\n"
                          "Baud=2400\n"
                          "Command=AT&F E0 V1\n"
                          "DialType=P\n"
                          "Line=9,\n"
                          "Host1=555-0000\n"
                          "Host2=555-0001\n"
                          "Host3=555-0002\n"
                          "Host4=555-0003\n"
                          "Host5=555-0004\n"
                          "Interval=14\n"
                          "Wait=45\n"
                          "Interrupt=4\n"
                          "Options=1,0,1,1,0,1,0,0,1\n"
                          "Machine=PC98\n"
                          "Font=Liberation Mono\n"
                          "Color=1122867\n"
                          "Style=2,400,0,0\n"
                          "Position=10,20,330,260,2,-32000,-32000\n"
                          "NoTitle=1\n"
                          "TopMost=1\n"
                          "AutoClose=15\n"
                          "GoodAberration=5\n"
                          "AdjustTime=330\n"
                          "AdjustInt=6\n"
                          "Correct=3\n"
                          "TdkWait=12\n"
                          "Power=0\n"
                          "ShowDate=1\n"
                          "OS=95\n"
                          "M.M.Timer=0\n"
                          "3D=0\n");

    // A copy is kept because the next line resets the global that the comparisons below need.
    const Settings saved = settings;
    settings = Settings{};
    auto fresh = std::make_unique<ConnectionRecord>();
    // A fresh record under the same handle, so no value left in the first record can pass for one
    // read back.
    SetConnectionOf(kWindow, fresh.get());
    ReadStartupSettings(fresh.get());
    ASSERT_EQ(LoadSettings(kWindow), 1);
    const Settings& s = settings;
    EXPECT_EQ(fresh->PortNumber, 2);
    EXPECT_EQ(fresh->BaudRate, 2400);
    EXPECT_EQ(fresh->ServiceIndex, 3);
    EXPECT_STREQ(fresh->FaceLogFont.lfFaceName, "Liberation Mono");
    EXPECT_EQ(fresh->FaceLogFont.lfWeight, 400);
    EXPECT_EQ(fresh->FaceColor, 0x00112233u);
    EXPECT_EQ(s.country, saved.country);
    EXPECT_STREQ(s.command, saved.command);
    EXPECT_EQ(s.dialType, saved.dialType);
    EXPECT_STREQ(s.line, saved.line);
    for (int i = 0; i < kHostCount; ++i)
        EXPECT_STREQ(s.host[i], saved.host[i]);
    EXPECT_EQ(s.interval, saved.interval);
    EXPECT_EQ(s.wait, saved.wait);
    EXPECT_EQ(s.interrupt, saved.interrupt);
    EXPECT_EQ(s.displayPeriod, saved.displayPeriod);
    EXPECT_EQ(s.outsideLineFirst, saved.outsideLineFirst);
    EXPECT_EQ(s.dontSynchronize, saved.dontSynchronize);
    EXPECT_EQ(s.dontCorrect, saved.dontCorrect);
    EXPECT_EQ(s.quickHangup, saved.quickHangup);
    EXPECT_EQ(s.createLog, saved.createLog);
    EXPECT_EQ(s.showError, saved.showError);
    EXPECT_EQ(s.showDialog, saved.showDialog);
    EXPECT_EQ(s.updateDate, saved.updateDate);
    EXPECT_EQ(s.dayOfWeekStyle, saved.dayOfWeekStyle);
    EXPECT_EQ(s.lastDayOfWeekStyle, saved.lastDayOfWeekStyle);
    EXPECT_EQ(s.machine, saved.machine);
    EXPECT_EQ(s.power, saved.power);
    EXPECT_EQ(s.showDate, saved.showDate);
    EXPECT_EQ(s.os, saved.os);
    EXPECT_EQ(s.mmTimer, saved.mmTimer);
    // The rectangle is compared as raw bytes, all four edges at once.
    EXPECT_EQ(
        std::memcmp(&s.placement.rcNormalPosition, &saved.placement.rcNormalPosition, sizeof(RECT)),
        0);
    EXPECT_EQ(s.placement.flags, saved.placement.flags);
    EXPECT_EQ(s.placement.ptMinPosition.x, saved.placement.ptMinPosition.x);
    EXPECT_EQ(s.placement.ptMinPosition.y, saved.placement.ptMinPosition.y);
    EXPECT_EQ(s.startMinimized, 1); // show state 2 was saved: start as an icon
    EXPECT_EQ(s.noTitle, saved.noTitle);
    EXPECT_EQ(s.topMost, saved.topMost);
    EXPECT_EQ(s.autoClose, saved.autoCloseActive); // the running value is what was saved
    EXPECT_EQ(s.autoCloseActive, saved.autoCloseActive);
    EXPECT_EQ(s.goodAberration, saved.goodAberration);
    EXPECT_EQ(s.adjustTime, saved.adjustTime);
    EXPECT_EQ(s.adjustInt, saved.adjustInt);
    EXPECT_EQ(s.correct, saved.correct);
    EXPECT_EQ(s.tdkWait, saved.tdkWait);
    EXPECT_EQ(s.threeD, saved.threeD);
    EXPECT_EQ(s.configState, kConfigComplete);
    EXPECT_EQ(FakeMessageBox::Beeps(), 0);
}

TEST_F(SettingsTest, ABaudOf4800IsWrittenBackAs9600) {
    Put("[NUV]\nBaud=4800\n");
    LoadAll();
    // The value loaded from 4800 is 9600, and that is what the save writes.
    ASSERT_EQ(SaveSettings(kWindow), 1);
    EXPECT_NE(Contents().find("Baud=9600\n"), std::string::npos);
    record->BaudRate = 4800; // a value that slipped in at run time is not written either
    ASSERT_EQ(SaveSettings(kWindow), 1);
    EXPECT_NE(Contents().find("Baud=9600\n"), std::string::npos);
}

TEST_F(SettingsTest, SavingKeepsWhatAPersonAddedToTheFile) {
    Put("; my modem is on the USB adapter\n"
        "[Ports]\n"
        "COM1=/dev/ttyUSB0\n"
        "\n"
        "[NUV]\n"
        "Wait=45 ; seconds\n"
        "MyNote=hello\n");
    LoadAll();
    EXPECT_EQ(settings.wait, 45);
    ASSERT_EQ(SaveSettings(kWindow), 1);
    const std::string text = Contents();
    // rfind from position 0 can only match at the start, so this checks that everything up to and
    // including [NUV] is kept byte for byte.
    EXPECT_EQ(
        text.rfind("; my modem is on the USB adapter\n[Ports]\nCOM1=/dev/ttyUSB0\n\n[NUV]\n", 0),
        0u);
    EXPECT_NE(text.find("MyNote=hello\n"), std::string::npos);
    // The key's value is written back, but its trailing "; seconds" comment is not kept.
    EXPECT_NE(text.find("Wait=45\n"), std::string::npos);
}

// The device chosen for a port reaches `Ports` in the save's one replacement; the other ports'
// entries, edited by hand while the program ran, stay as they are now.
TEST_F(SettingsTest, SavingWritesTheChosenPortDeviceAndKeepsPortsEditedMeanwhile) {
    // Clears any device chosen earlier, so no choice from another test reaches this save.
    ResetPortDevices();
    Put("[NUV]\nWait=45\n[Ports]\nCOM1=/dev/ttyS0\nCOM2=/dev/ttyS1\n");
    LoadAll();
    // The file changes between the load and the save: COM1 gains a comment and COM4 appears; the
    // expected text shows that the save works from this newer file.
    Put("[NUV]\nWait=45\n[Ports]\nCOM1=/dev/ttyUSB0 ; plugged in today\nCOM2=/dev/ttyS1\n"
        "COM4=tcp:modem.lan:7001\n");
    // Only COM2 is chosen, so only its entry may change.
    ChoosePortDevice(2, "/dev/serial/by-id/usb-Modem-if00");
    ASSERT_EQ(SaveSettings(kWindow), 1);
    const std::string text = Contents();
    const std::size_t ports = text.find("[Ports]\n");
    ASSERT_NE(ports, std::string::npos) << text;
    EXPECT_EQ(text.substr(ports), "[Ports]\nCOM1=/dev/ttyUSB0 ; plugged in today\n"
                                  "COM2=/dev/serial/by-id/usb-Modem-if00\n"
                                  "COM4=tcp:modem.lan:7001\n");
    EXPECT_NE(text.find("Wait=45\n"), std::string::npos);
    // Nothing chosen: the section is not touched.
    ResetPortDevices();
    Put("[NUV]\n[Ports]\nCOM2=/dev/ttyACM0\n");
    // With no device chosen, the [Ports] entries stay exactly as the file has them.
    ASSERT_EQ(SaveSettings(kWindow), 1);
    EXPECT_NE(Contents().find("[Ports]\nCOM2=/dev/ttyACM0\n"), std::string::npos);
}

TEST_F(SettingsTest, AFailedPlacementQueryBeepsAndWritesTheLastKnownPlacement) {
    // The loaded Style has show state 2, which sets startMinimized and leaves showCmd at 1.
    Put("[NUV]\nPosition=5,6,7,8,0,9,10\nStyle=2,700,1,128\n");
    LoadAll();
    // The next placement query fails, so the save must fall back on the placement it already
    // holds.
    FakeMessageBox::FailPlacement(true);
    ASSERT_EQ(SaveSettings(kWindow), 1);
    EXPECT_EQ(FakeMessageBox::Beeps(), 1);
    const std::string text = Contents();
    EXPECT_NE(text.find("Position=5,6,7,8,0,9,10\n"), std::string::npos);
    EXPECT_NE(text.find("Style=1,700,1,128\n"), std::string::npos); // the show state used
}

// The mark is skipped on load and the quotes around ATZ are dropped; on save the mark and the \r\n
// endings of the kept lines come back as they were.
TEST_F(SettingsTest, AByteOrderMarkBeforeTheFileIsPassedOver) {
    Put("\xEF\xBB\xBF[NUV]\r\nMachine=IBM\r\nOS=95\r\nWait=45\r\nCommand=\"ATZ\"\r\n");
    LoadAll();
    EXPECT_EQ(settings.machine, IbmAt);
    EXPECT_EQ(settings.wait, 45);
    EXPECT_STREQ(settings.command, "ATZ");
    EXPECT_EQ(settings.configState, kConfigComplete);
    ASSERT_EQ(SaveSettings(kWindow), 1);
    // Only the part up to the Wait line is compared.
    EXPECT_EQ(Contents().rfind("\xEF\xBB\xBF[NUV]\r\nMachine=IBM\r\nOS=95\r\nWait=45\r\n", 0), 0u);
}

// What happens to the files of the configuration directory, from inotify: how often each name
// was opened, written and closed, and renamed into place.
class DirectoryWatch {
  public:
    explicit DirectoryWatch(const std::string& directory) {
        // IN_NONBLOCK lets Take stop once nothing is left to read instead of waiting for more
        // events.
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Closes are watched too: the kernel merges an event with an identical one just before
        // it, so open, open, open would count as one; open, close, open, close does not.
        inotify_add_watch(fd, directory.c_str(),
                          IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MOVED_TO);
    }
    ~DirectoryWatch() { close(fd); }
    // Events since the last call: "open NUV.INI" -> count.
    std::map<std::string, int> Take() {
        std::map<std::string, int> counts;
        // alignas lets the buffer be read through inotify_event pointers; 65536 bytes holds many
        // records per read.
        alignas(inotify_event) char buffer[65536];
        ssize_t n;
        // A non-blocking read returns −1 once the queue is empty, which ends the loop.
        while ((n = read(fd, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                // Events about the watched directory itself carry no name and are skipped.
                std::string name = e->len > 0 ? e->name : "";
                if (!name.empty()) {
                    // Temporary names vary with each save, so they are counted under one name and
                    // the expectations do not depend on them.
                    if (name.find(".tmp-") != std::string::npos) name = "temporary";
                    if (e->mask & IN_OPEN) ++counts["open " + name];
                    if (e->mask & IN_CLOSE_WRITE) ++counts["written " + name];
                    if (e->mask & IN_CLOSE_NOWRITE) ++counts["closed " + name];
                    if (e->mask & IN_MOVED_TO) ++counts["renamed to " + name];
                }
                // Each record is the fixed header followed by len bytes of name, padding included.
                p += sizeof(inotify_event) + e->len;
            }
        }
        return counts;
    }

  private:
    int fd = -1;
};

TEST_F(SettingsTest, ALoadReadsTheFileOnceAndASaveReplacesItOnce) {
    Put("; mine\n[NUV]\nWait=45\nMyNote=hello\n");
    DirectoryWatch watch(scratch + "/quorvane");
    ReadStartupSettings(record.get());
    // The start-up read opens NUV.INI once and closes it without writing.
    const std::map<std::string, int> readOnce = {{"open NUV.INI", 1}, {"closed NUV.INI", 1}};
    EXPECT_EQ(watch.Take(), readOnce);
    ASSERT_EQ(LoadSettings(kWindow), 1);
    // LoadSettings opens the file again, once.
    EXPECT_EQ(watch.Take(), readOnce);
    EXPECT_EQ(settings.wait, 45);

    settings.wait = 60;
    ASSERT_EQ(SaveSettings(kWindow), 1);
    // Read once under the writers' lock, every key written to one new file, renamed once
    // (and closed after the rename, under its new name).
    EXPECT_EQ(watch.Take(), (std::map<std::string, int>{{"open NUV.INI", 1},
                                                        {"closed NUV.INI", 1},
                                                        {"open NUV.INI.lock", 1},
                                                        {"closed NUV.INI.lock", 1},
                                                        {"open temporary", 1},
                                                        {"renamed to NUV.INI", 1},
                                                        {"written NUV.INI", 1}}));
    const std::string text = Contents();
    // Kept lines come first in their order, with Wait replaced; keys the file lacked follow after
    // MyNote, starting with Com.
    EXPECT_EQ(text.rfind("; mine\n[NUV]\nWait=60\nMyNote=hello\nCom=", 0), 0u);
    // 3D=1 is the default, written even though the file had no 3D key.
    EXPECT_NE(text.find("\n3D=1\n"), std::string::npos);
}

TEST_F(SettingsTest, ASaveKilledAtAnyMomentLeavesTheOldFileOrTheNewOneAndNoLeftovers) {
    // Two saved files, A and B, that differ in many keys across the whole file.
    Put("; mine\n[NUV]\nMyNote=hello\n");
    LoadAll();
    auto recordB = std::make_unique<ConnectionRecord>();
    FillDistinctSettings(*recordB); // also changes `settings`; A's values are set below
    // useA and useB switch the record in use and four keys in settings, so the two saved files
    // differ in the record's keys and in Wait, Interval, AdjustTime and Machine.
    auto useA = [&] {
        SetConnectionOf(kWindow, record.get());
        settings.wait = 30;
        settings.interval = 7;
        settings.adjustTime = 0;
        settings.machine = IbmAt;
    };
    auto useB = [&] {
        SetConnectionOf(kWindow, recordB.get());
        settings.wait = 45;
        settings.interval = 14;
        settings.adjustTime = 330;
        settings.machine = Others;
    };
    useA();
    ASSERT_EQ(SaveSettings(kWindow), 1);
    const std::string textA = Contents();
    useB();
    ASSERT_EQ(SaveSettings(kWindow), 1);
    const std::string textB = Contents();
    ASSERT_NE(textA, textB);

    // A fixed seed gives the same kill moments on every run.
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // The child inherits the fixture and the globals and saves in a loop that it has no way to
        // leave, so SIGKILL ends it.
        pid_t child = fork();
        if (child == 0) {
            // Saves A and B in turn until killed.
            for (int i = 0;; ++i) {
                if (i % 2 == 0)
                    useA();
                else
                    useB();
                SaveSettings(kWindow);
            }
        }
        // 0 to 29999 microseconds, so kills land at different points of a save, and some may come
        // before the child's first save.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        kill(child, SIGKILL);
        // Reaping the child before reading means no save is still under way when the file is
        // compared.
        waitpid(child, nullptr, 0);
        const std::string text = Contents();
        // A blend of A and B, a cut-off file or an empty one fails here.
        EXPECT_TRUE(text == textA || text == textB) << text;
    }
    // The next save sweeps whatever the killed ones left.
    ASSERT_EQ(SaveSettings(kWindow), 1);
    std::vector<std::string> names;
    if (DIR* d = opendir((scratch + "/quorvane").c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    // Only the file and its lock remain: any temporary left by a killed save has been removed.
    EXPECT_EQ(names, (std::vector<std::string>{"NUV.INI", "NUV.INI.lock"}));
    EXPECT_EQ(Contents(), textB);
}

TEST_F(SettingsTest, AFileThatCouldNotBeReadAtStartUpIsNotSavedOver) {
    // A FIFO in the file's place: start-up neither hangs nor reads it, and takes the defaults.
    mkdir((scratch + "/quorvane").c_str(), 0700);
    // Opening a FIFO for reading would wait for a writer; alarm(60) ends the process with SIGALRM
    // if the load hangs, and alarm(0) cancels it.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    alarm(60);
    LoadAll();
    alarm(0);
    // Wait has its default 30, since nothing was read.
    EXPECT_EQ(settings.wait, 30);
    EXPECT_EQ(settings.configState, kConfigIncomplete);
    // The save reports success, yet the FIFO is still in place afterwards.
    ASSERT_EQ(SaveSettings(kWindow), 1);
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // The file is back by the time the program ends: the defaults are not written over it.
    unlink(file.c_str());
    Put("[NUV]\nWait=45\n");
    ASSERT_EQ(SaveSettings(kWindow), 1);
    // The file put back is left byte for byte as it was, without the default keys.
    EXPECT_EQ(Contents(), "[NUV]\nWait=45\n");

    // A later start-up that reads it saves again.
    LoadAll();
    // After a start-up that read the file, the save writes again and adds the keys the file
    // lacked.
    ASSERT_EQ(SaveSettings(kWindow), 1);
    EXPECT_NE(Contents().find("Com="), std::string::npos);
}

TEST_F(SettingsTest, TheChronySectionNamesTheSocketAndWhoSetsTheClockAndASaveKeepsIt) {
    struct Case {
        const char* section; // the [Chrony] section's lines
        const char* socket;  // the socket taken
        bool setsClock;
    };
    // 5 + 110 + 5 = 120 characters, more than the 108 bytes of sun_path in a Linux Unix-socket
    // address.
    const std::string tooLong = "/run/" + std::string(110, 's') + ".sock";
    // Section and key names match without regard to case; with no section there is no socket and
    // the program sets the clock.
    const std::vector<Case> cases = {
        {"", "", true},
        {"[Chrony]\nSocket=/run/chrony/quorvane.sock\n", "/run/chrony/quorvane.sock", true},
        {"[chrony]\nsocket=/run/q.sock\nsetclock=0\n", "/run/q.sock", false},
        {"[Chrony]\nSetClock=1\n", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // A stale socket and false are set before every case, so each load must replace both.
        SetChronyLink("/stale", false);
        Put(std::string("[NUV]\nCom=1\n") + c.section);
        ASSERT_EQ(LoadSettings(kWindow), 1);
        EXPECT_STREQ(ChronyLink.SocketPath, c.socket);
        EXPECT_EQ(ProgramSetsClock(), c.setsClock);
        ASSERT_EQ(SaveSettings(kWindow), 1);
        // The save keeps the [Chrony] lines as written, case included; the empty case matches
        // trivially.
        EXPECT_NE(Contents().find(c.section), std::string::npos) << Contents();
    }
    // A name longer than a socket's is refused, not cut to another name.
    ::testing::internal::CaptureStderr();
    Put("[NUV]\nCom=1\n[Chrony]\nSocket=" + tooLong + "\nSetClock=0\n");
    ASSERT_EQ(LoadSettings(kWindow), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(ChronyLink.SocketPath, "");
    // SetClock=0 still applies even though the socket was refused.
    EXPECT_FALSE(ProgramSetsClock());
    EXPECT_NE(said.find("[Chrony] Socket"), std::string::npos) << said;
    // Puts back the socket and clock setting of a file with no [Chrony] section, for any test that
    // runs later.
    SetChronyLink("", true);
}

} // namespace
