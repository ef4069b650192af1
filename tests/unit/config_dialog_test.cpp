// The configuration dialog's procedure on the fake dialog: what it shows when it opens, the
// enabling rules, what OK applies (clamps, the face's re-layout, numbers, the kind of PC, the
// device behind the port), what Cancel keeps, and the context help.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clock/tendency.h"
#include "engine/main_window.h"
#include "engine/tray_commands.h"
#include "engine_test_fixture.h"
#include "fake/fake_desktop.h"
#include "fake/fake_dialog.h"
#include "fake/fake_serial_list.h"
#include "link/port_devices.h"
#include "link/serial_port.h"
#include "platform/desktop_shell.h"
#include "platform/main_window.h"
#include "resources/dialog_templates.h"
#include "ui/config_dialog.h"
#include "ui/dialogs.h"

namespace {

constexpr COLORREF kButtonFace = 0x00C0C0C0;
constexpr COLORREF kRed = 0x000000FF;

// Each test starts from one known state: an IBM AT on NT, 3-D on, date off, day-of-week style 2,
// service 1 with numbers stored for services 0, 1 and 3, and the record on COM2 at 2400 baud with
// service 1 selected.
class ConfigDialogTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        FakeDialog::Reset();
        // The settings file whose `Ports` the device field shows is the test's own.
        setenv("XDG_CONFIG_HOME", directory.c_str(), 1);
        ResetPortDevices();
        FakeSerialList::Reset();
        FakeMessageBox::SetButtonFace(kButtonFace);
        // Clears the dialog's own globals, such as the OS last chosen in it, so that no choice
        // carries over from an earlier test.
        ConfigDialog = ConfigDialogGlobals{};
        settings.machine = IbmAt;
        settings.os = NT;
        settings.showDate = 0;
        settings.threeD = 1;
        settings.dayOfWeekStyle = 2;
        settings.lastDayOfWeekStyle = 2;
        settings.country = 1;
        SetSettingText(settings.command, kCommandSize, "AT&F");
        SetSettingText(settings.line, kLineSize, "0,");
        SetSettingText(settings.host[0], kHostSize, "1-303-494-4774");
        SetSettingText(settings.host[1], kHostSize, "31-15-2617181");
        SetSettingText(settings.host[3], kHostSize, "49-531-512038");
        settings.interval = 7;
        settings.wait = 30;
        settings.interrupt = 5;
        settings.displayPeriod = 200;
        // The complete state here lets the tests that start from kConfigIncomplete see OK move it
        // to kConfigConfirmed.
        settings.configState = kConfigComplete;
        record.PortNumber = 2;
        record.BaudRate = 2400;
        record.ServiceIndex = 1;
        record.FaceColor = kButtonFace;
        // WaitCounter 17 is a marker: OK sets it to 1, while Cancel or a refused OK leaves it at
        // 17.
        Engine.TimerMode = 200;
        Engine.RedrawAll = 0;
        Engine.WaitCounter = 17;
    }

    void TearDown() override {
        FakeDialog::Reset();
        ResetPortDevices();
        unsetenv("XDG_CONFIG_HOME");
        EngineTest::TearDown();
    }

    // Opens the dialog over the record and checks that its init message returned 1; the window's
    // recorded calls are cleared afterwards, so a test counts only what the dialog's own actions
    // posted or set.
    HWND Open() {
        INT_PTR init = 0;
        HWND dialog = FakeDialog::Open(kConfigurationDialogId, window, ConfigurationDialogProc,
                                       reinterpret_cast<LPARAM>(&record), &init);
        EXPECT_EQ(init, 1);
        FakeWindow::ClearCalls();
        return dialog;
    }

    // Presses OK and says whether the dialog ended.
    bool PressOk(HWND dialog) {
        // The fake ends the dialog only when the procedure accepts OK, so false means OK was
        // refused and the dialog is still open.
        FakeDialog::Click(dialog, IDOK);
        return FakeDialog::Ended(dialog);
    }

    // Keeps only the posted WM_SIZE messages, the face's re-layout that OK asks for when the look
    // changed.
    std::vector<FakeWindow::Call> PostedSizes() {
        std::vector<FakeWindow::Call> sizes;
        for (const auto& call : FakeWindow::CallsOf(FakeWindow::CallKind::PostMessage))
            if (call.message == WM_SIZE) sizes.push_back(call);
        return sizes;
    }

    // Passed to the dialog as its LPARAM and stored as a window property, so it has to outlive
    // every dialog a test opens.
    ConnectionRecord record;
};

TEST_F(ConfigDialogTest, OpensWithTheSettingsAndTheRecordShown) {
    settings.outsideLineFirst = 0;
    settings.dontCorrect = 1;
    settings.createLog = 0;
    settings.dialType = Pulse;
    HWND dialog = Open();

    // The port list's zero-based selection is the record's port number minus one: PortNumber 2
    // shows as item 1, COM2.
    EXPECT_EQ(FakeDialog::Items(dialog, IDC_COM_PORT),
              (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4"}));
    EXPECT_EQ(FakeDialog::Selection(dialog, IDC_COM_PORT), 1);
    EXPECT_TRUE(FakeDialog::Enabled(dialog, IDC_COM_PORT));
    EXPECT_EQ(FakeDialog::Items(dialog, IDC_BAUD_RATE),
              (std::vector<std::string>{"1200", "2400", "9600"}));
    EXPECT_EQ(FakeDialog::Text(dialog, IDC_BAUD_RATE), "2400");
    const auto services = FakeDialog::Items(dialog, IDC_SERVICE);
    ASSERT_EQ(services.size(), 5u);
    EXPECT_EQ(services[0], "[USA] - NlST (National Inst. of Standards & Technology)");
    EXPECT_EQ(services[4], "[Austria] - TUG (Technical University of Graz)");
    EXPECT_EQ(FakeDialog::Selection(dialog, IDC_SERVICE), 1);
    // The host field shows the number stored for the selected service, settings.host[1] here.
    EXPECT_EQ(FakeDialog::Text(dialog, IDC_HOST), "31-15-2617181");
    EXPECT_EQ(FakeDialog::Text(dialog, IDC_COMMAND), "AT&F");
    EXPECT_EQ(FakeDialog::Text(dialog, IDC_LINE), "0,");
    // The outside-line prefix is disabled because outsideLineFirst is 0.
    EXPECT_FALSE(FakeDialog::Enabled(dialog, IDC_LINE));
    EXPECT_EQ(FakeDialog::Text(dialog, IDC_INTERVAL), "7");
    EXPECT_EQ(FakeDialog::Text(dialog, IDC_WAIT), "30");
    EXPECT_EQ(FakeDialog::Text(dialog, IDC_INTERRUPT), "5");
    EXPECT_TRUE(FakeDialog::Checked(dialog, IDC_PULSE));
    EXPECT_FALSE(FakeDialog::Checked(dialog, IDC_TONE));
    EXPECT_TRUE(FakeDialog::Checked(dialog, IDC_IBM_AT));
    EXPECT_TRUE(FakeDialog::Checked(dialog, IDC_NT));
    // The OS buttons are usable because the kind of PC is IBM AT.
    EXPECT_TRUE(FakeDialog::Enabled(dialog, IDC_WIN95));
    EXPECT_TRUE(FakeDialog::Checked(dialog, IDC_DONT_CORRECT));
    EXPECT_FALSE(FakeDialog::Checked(dialog, IDC_CREATE_LOG));
    // The day-of-week box is checked for any nonzero style, 2 here.
    EXPECT_TRUE(FakeDialog::Checked(dialog, IDC_DAY_OF_WEEK));
    EXPECT_TRUE(FakeDialog::Checked(dialog, IDC_THREE_D));
    EXPECT_EQ(GetProp(dialog, kConfigRecordAtom), &record);
    FakeDialog::Close(dialog);
    EXPECT_FALSE(FakeDialog::IsOpen(dialog));
}

// With no record, init returns 0, no list is filled, and both apply functions return 0 without
// touching the settings.
TEST_F(ConfigDialogTest, WithoutARecordNothingIsFilledAndOkAppliesNothing) {
    INT_PTR init = 1;
    HWND dialog =
        FakeDialog::Open(kConfigurationDialogId, window, ConfigurationDialogProc, 0, &init);
    EXPECT_EQ(init, 0);
    EXPECT_TRUE(FakeDialog::Items(dialog, IDC_COM_PORT).empty());
    EXPECT_EQ(ApplyConfiguration(dialog), 0);
    EXPECT_EQ(ApplyLineSettings(dialog), 0);
}

// Worked ranges: interval is clamped to 0..99, wait to 10..999 and interrupt to 1..10, and the
// display period is 1000 divided by the interrupt: 1 gives 1000, 3 gives 333, 10 gives 100.
// Trailing letters make the whole field 0, leading blanks are skipped, and an empty field reads as
// 0.
TEST_F(ConfigDialogTest, NumbersAreReadUnsignedAndClampedAndTheRateAppliesAtOnceWhenIdle) {
    struct Case {
        const char *interval, *wait, *interrupt;
        int expectInterval, expectWait, expectInterrupt, expectPeriod;
    };
    const Case cases[] = {
        {"150", "5", "0", 99, 10, 1, 1000},
        {"7", "30", "3", 7, 30, 3, 333},
        {"-5", "-5", "-5", 0, 10, 1, 1000}, // a sign is no unsigned number: 0, then clamped
        {"12a", "  20", "10", 0, 20, 10, 100},
        {"4294967295", "1000", "11", 0, 999, 10, 100}, // all bits: -1 as a setting
        {"", "999", "1", 0, 999, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.interval) + "/" + c.wait + "/" + c.interrupt);
        // Reset each round, so a matching TimerMode after OK shows that this OK set it and not an
        // earlier case.
        Engine.TimerMode = 200;
        HWND dialog = Open();
        FakeDialog::Type(dialog, IDC_INTERVAL, c.interval);
        FakeDialog::Type(dialog, IDC_WAIT, c.wait);
        FakeDialog::Type(dialog, IDC_INTERRUPT, c.interrupt);
        EXPECT_TRUE(PressOk(dialog));
        EXPECT_EQ(settings.interval, c.expectInterval);
        EXPECT_EQ(settings.wait, c.expectWait);
        EXPECT_EQ(settings.interrupt, c.expectInterrupt);
        EXPECT_EQ(settings.displayPeriod, c.expectPeriod);
        // While idle, OK restarts the window's timer at the new period and the timer mode follows
        // it.
        EXPECT_EQ(FakeWindow::WindowTimerPeriod(), static_cast<UINT>(c.expectPeriod));
        EXPECT_EQ(Engine.TimerMode, c.expectPeriod);
        FakeDialog::Close(dialog);
    }
}

// In kModeRun OK still stores the new period, 1000 / 2 = 500, but neither changes the timer mode
// nor sets a timer.
TEST_F(ConfigDialogTest, DuringARunTheNewRateWaitsForTheEngineToBeIdle) {
    Engine.TimerMode = kModeRun;
    HWND dialog = Open();
    FakeDialog::Type(dialog, IDC_INTERRUPT, "2");
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_EQ(settings.displayPeriod, 500);
    EXPECT_EQ(Engine.TimerMode, kModeRun);
    EXPECT_TRUE(FakeWindow::CallsOf(FakeWindow::CallKind::SetTimer).empty());
}

TEST_F(ConfigDialogTest, OkConfirmsAndAsksTheScheduleWhileCancelAppliesNothing) {
    settings.configState = kConfigIncomplete;
    HWND dialog = Open();
    FakeDialog::Click(dialog, IDC_CREATE_LOG);
    FakeDialog::Type(dialog, IDC_COMMAND, "ATX3");
    FakeDialog::Click(dialog, IDCANCEL);
    INT_PTR result = 0;
    ASSERT_TRUE(FakeDialog::Ended(dialog, &result));
    // Cancel also ends the dialog with 1, and leaves the command, the state and the wait counter
    // as they were.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(settings.createLog, 1);
    EXPECT_STREQ(settings.command, "AT&F");
    EXPECT_EQ(settings.configState, kConfigIncomplete);
    EXPECT_EQ(Engine.WaitCounter, 17);
    FakeDialog::Close(dialog);

    // OK: applied, confirmed; no reference date yet, so a synchronization is due unless the
    // user switched synchronizing off.
    for (bool dontSynchronize : {false, true}) {
        SCOPED_TRACE(dontSynchronize);
        settings.dontSynchronize = 0;
        settings.configState = kConfigIncomplete;
        Engine.WaitCounter = 17;
        dialog = Open();
        FakeDialog::Type(dialog, IDC_COMMAND, "ATX3");
        if (dontSynchronize) FakeDialog::Click(dialog, IDC_DONT_SYNCHRONIZE);
        ASSERT_TRUE(PressOk(dialog));
        FakeDialog::Ended(dialog, &result);
        EXPECT_EQ(result, 1);
        EXPECT_STREQ(settings.command, "ATX3");
        EXPECT_EQ(settings.configState, kConfigConfirmed);
        // OK sets the wait counter to 1 either way; only the synchronization request depends on
        // the box.
        EXPECT_EQ(Engine.WaitCounter, 1);
        EXPECT_EQ(Engine.SyncRequested, dontSynchronize ? 0 : 1);
        FakeDialog::Close(dialog);
    }
}

// OK applies its steps in order and stops at the missing kind of PC: the timer and dial choices
// before it are already stored, while the log box, the wait of 60 and the confirmed state after it
// are not.
TEST_F(ConfigDialogTest, OkWithoutAKindOfPcIsRefusedAfterTheFirstChoicesTookEffect) {
    settings.machine = Unset;
    settings.configState = kConfigIncomplete;
    settings.mmTimer = 1;
    settings.dialType = Tone;
    settings.createLog = 1;
    HWND dialog = Open();
    EXPECT_FALSE(FakeDialog::Checked(dialog, IDC_IBM_AT));
    EXPECT_FALSE(FakeDialog::Checked(dialog, IDC_OTHERS));
    EXPECT_FALSE(FakeDialog::Enabled(dialog, IDC_WIN95));
    EXPECT_FALSE(FakeDialog::Enabled(dialog, IDC_NT));

    FakeDialog::Click(dialog, IDC_MM_TIMER);
    FakeDialog::Click(dialog, IDC_PULSE);
    FakeDialog::Click(dialog, IDC_CREATE_LOG);
    FakeDialog::Type(dialog, IDC_WAIT, "60");
    EXPECT_FALSE(PressOk(dialog));
    // The refusal is one warning box owned by the dialog, and the dialog stays open.
    const auto boxes = FakeMessageBox::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Select your PC.");
    EXPECT_EQ(boxes[0].caption, "Quorvane");
    EXPECT_EQ(boxes[0].style, MB_ICONWARNING);
    EXPECT_EQ(boxes[0].owner, dialog);
    EXPECT_TRUE(FakeDialog::IsOpen(dialog));
    // Steps 1-4 took effect, nothing after them did.
    EXPECT_EQ(settings.mmTimer, 0);
    EXPECT_EQ(settings.dialType, Pulse);
    EXPECT_EQ(settings.createLog, 1);
    EXPECT_EQ(settings.wait, 30);
    EXPECT_EQ(settings.configState, kConfigIncomplete);

    // Cancel keeps what the refused OK applied.
    FakeDialog::Click(dialog, IDCANCEL);
    EXPECT_TRUE(FakeDialog::Ended(dialog));
    FakeDialog::Close(dialog);
    EXPECT_EQ(settings.mmTimer, 0);
    EXPECT_EQ(settings.dialType, Pulse);
    // Cancel undoes nothing; the PC stays Unset because no button for it was ever chosen.
    EXPECT_EQ(settings.machine, Unset);
    EXPECT_EQ(settings.configState, kConfigIncomplete);

    // Choosing the PC lets OK through.
    dialog = Open();
    FakeDialog::Click(dialog, IDC_OTHERS);
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_EQ(settings.machine, Others);
    // Still the single box from the refused OK: the second OK raised none.
    EXPECT_EQ(FakeMessageBox::Boxes().size(), 1u);
}

TEST_F(ConfigDialogTest, OsButtonsFollowTheKindOfPcAndComeBackWithTheLastChoice) {
    HWND dialog = Open();
    EXPECT_TRUE(FakeDialog::Checked(dialog, IDC_NT));
    FakeDialog::Click(dialog, IDC_WIN95);
    // ConfigDialog.DialogOs follows the OS buttons as they are clicked in this dialog; choosing
    // Others disables both, and the fake's Click returns false on a disabled control.
    EXPECT_EQ(ConfigDialog.DialogOs, Win95);
    FakeDialog::Click(dialog, IDC_OTHERS);
    EXPECT_FALSE(FakeDialog::Enabled(dialog, IDC_WIN95));
    EXPECT_FALSE(FakeDialog::Enabled(dialog, IDC_NT));
    EXPECT_FALSE(FakeDialog::Click(dialog, IDC_NT)); // disabled
    // Back to IBM AT compatible: the OS chosen last in this dialog, even when the buttons were
    // set otherwise meanwhile.
    CheckRadioButton(dialog, IDC_WIN95, IDC_NT, IDC_NT);
    FakeDialog::Click(dialog, IDC_IBM_AT);
    EXPECT_TRUE(FakeDialog::Enabled(dialog, IDC_WIN95));
    EXPECT_TRUE(FakeDialog::Checked(dialog, IDC_WIN95));
    EXPECT_FALSE(FakeDialog::Checked(dialog, IDC_NT));
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_EQ(settings.os, Win95);
    FakeDialog::Close(dialog);

    // Opened with another PC: no OS button is checked or usable, and OK keeps the OS.
    settings.machine = Others;
    for (OperatingSystem os : {Win95, NT}) {
        settings.os = os;
        dialog = Open();
        EXPECT_TRUE(FakeDialog::Checked(dialog, IDC_OTHERS));
        EXPECT_FALSE(FakeDialog::Checked(dialog, IDC_WIN95));
        EXPECT_FALSE(FakeDialog::Checked(dialog, IDC_NT));
        EXPECT_FALSE(FakeDialog::Enabled(dialog, IDC_WIN95));
        EXPECT_TRUE(PressOk(dialog));
        EXPECT_EQ(settings.os, os);
        FakeDialog::Close(dialog);
    }
}

TEST_F(ConfigDialogTest, OutsideLinePrefixIsEditableAndKeptOnlyWithItsCheckBox) {
    settings.outsideLineFirst = 0;
    HWND dialog = Open();
    // The fake refuses to type into a disabled field, so Type returns false while the box is off.
    EXPECT_FALSE(FakeDialog::Type(dialog, IDC_LINE, "9,"));
    FakeDialog::Click(dialog, IDC_OUTSIDE_LINE);
    EXPECT_TRUE(FakeDialog::Enabled(dialog, IDC_LINE));
    FakeDialog::Type(dialog, IDC_LINE, "9,");
    FakeDialog::Click(dialog, IDC_OUTSIDE_LINE);
    EXPECT_FALSE(FakeDialog::Enabled(dialog, IDC_LINE));
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_EQ(settings.outsideLineFirst, 0);
    // Checking the box and unchecking it again before OK leaves the typed prefix unread.
    EXPECT_STREQ(settings.line, "0,"); // not read while the box is off
    FakeDialog::Close(dialog);

    dialog = Open();
    FakeDialog::Click(dialog, IDC_OUTSIDE_LINE);
    FakeDialog::Type(dialog, IDC_LINE, "9,");
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_EQ(settings.outsideLineFirst, 1);
    EXPECT_STREQ(settings.line, "9,");
}

TEST_F(ConfigDialogTest, ThreeDSwitchChangesAFaceColourThatWouldVanish) {
    struct Case {
        int threeDBefore;
        COLORREF colourBefore;
        COLORREF colourAfter;
    };
    // Flipping 3-D changes only a face colour that would vanish: switching off with the button
    // face colour gives black, switching on with black gives the button face, other colours stay.
    // Each flip sets RedrawAll and posts one WM_SIZE to the main window.
    const Case cases[] = {
        {1, kButtonFace, 0}, // flat text on the button face: black
        {1, kRed, kRed},     // any other colour stays
        {0, 0, kButtonFace}, // raised text in black: the background's colour
        {0, kRed, kRed},
        {0, kButtonFace, kButtonFace}, // switched on with the face colour already
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threeDBefore << " " << c.colourBefore);
        settings.threeD = c.threeDBefore;
        record.FaceColor = c.colourBefore;
        Engine.RedrawAll = 0;
        HWND dialog = Open();
        FakeDialog::Click(dialog, IDC_THREE_D);
        EXPECT_TRUE(PressOk(dialog));
        EXPECT_EQ(settings.threeD, 1 - c.threeDBefore);
        EXPECT_EQ(record.FaceColor, c.colourAfter);
        EXPECT_EQ(Engine.RedrawAll, 1);
        const auto sizes = PostedSizes();
        ASSERT_EQ(sizes.size(), 1u);
        EXPECT_EQ(sizes[0].window, window);
        FakeDialog::Close(dialog);
    }
}

TEST_F(ConfigDialogTest, FaceIsLaidOutAgainOnlyWhenItsLookChanged) {
    // Nothing visual changed: no re-layout, no full repaint.
    HWND dialog = Open();
    FakeDialog::Click(dialog, IDC_CREATE_LOG);
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_TRUE(PostedSizes().empty());
    EXPECT_EQ(Engine.RedrawAll, 0);
    FakeDialog::Close(dialog);

    // Show Date alone.
    dialog = Open();
    FakeDialog::Click(dialog, IDC_SHOW_DATE);
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_EQ(settings.showDate, 1);
    EXPECT_EQ(PostedSizes().size(), 1u);
    EXPECT_EQ(Engine.RedrawAll, 1);
    EXPECT_EQ(record.FaceColor, kButtonFace);
    FakeDialog::Close(dialog);
}

// lastDayOfWeekStyle keeps the style the settings file gave: unchecking stores 0, and checking
// again restores 1 or 2, not a fixed style, with a re-layout and a full redraw.
TEST_F(ConfigDialogTest, DayOfWeekComesBackInTheStyleTheSettingsFileGave) {
    for (int lastStyle : {1, 2}) {
        SCOPED_TRACE(lastStyle);
        settings.dayOfWeekStyle = lastStyle;
        settings.lastDayOfWeekStyle = lastStyle;
        HWND dialog = Open();
        FakeDialog::Click(dialog, IDC_DAY_OF_WEEK);
        EXPECT_TRUE(PressOk(dialog));
        EXPECT_EQ(settings.dayOfWeekStyle, 0);
        FakeDialog::Close(dialog);

        Engine.RedrawAll = 0;
        dialog = Open();
        EXPECT_FALSE(FakeDialog::Checked(dialog, IDC_DAY_OF_WEEK));
        FakeDialog::Click(dialog, IDC_DAY_OF_WEEK);
        EXPECT_TRUE(PressOk(dialog));
        EXPECT_EQ(settings.dayOfWeekStyle, lastStyle);
        EXPECT_EQ(PostedSizes().size(), 1u);
        EXPECT_EQ(Engine.RedrawAll, 1);
        FakeDialog::Close(dialog);
    }
}

TEST_F(ConfigDialogTest, OnlyADialStringTypedForTheServiceSelectedAtOkIsStored) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    // A number is stored only when every character is a dial character (digits, dashes and
    // upper-case letters in these cases); otherwise the old number stays and no box is shown.
    const Case cases[] = {
        {"31-15-2617999", "31-15-2617999"},
        {"31 15 2617999", "31-15-2617181"}, // blanks: dropped, the old number stays
        {"", "31-15-2617181"},
        {"31-15-abc", "31-15-2617181"}, // lower case is no dial character
        {"T0031W152617999", "T0031W152617999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SetSettingText(settings.host[1], kHostSize, "31-15-2617181");
        HWND dialog = Open();
        FakeDialog::Type(dialog, IDC_HOST, c.typed);
        EXPECT_TRUE(PressOk(dialog));
        EXPECT_STREQ(settings.host[1], c.stored);
        EXPECT_EQ(FakeMessageBox::Boxes().size(), 0u);
        FakeDialog::Close(dialog);
    }
}

// Switching service reloads the host field from that service's stored number, so an edit made
// under another service is lost; OK stores the country, the record's service index and the number
// for the service selected then, and no other.
TEST_F(ConfigDialogTest, SwitchingServiceShowsItsNumberAndDiscardsAnEdit) {
    HWND dialog = Open();
    FakeDialog::Type(dialog, IDC_HOST, "31-99-1234567");
    FakeDialog::Choose(dialog, IDC_SERVICE, 3);
    EXPECT_EQ(FakeDialog::Text(dialog, IDC_HOST), "49-531-512038");
    FakeDialog::Choose(dialog, IDC_SERVICE, 1);
    EXPECT_EQ(FakeDialog::Text(dialog, IDC_HOST), "31-15-2617181"); // the edit is gone
    FakeDialog::Choose(dialog, IDC_SERVICE, 3);
    FakeDialog::Type(dialog, IDC_HOST, "49-531-000000");
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_EQ(settings.country, 3);
    EXPECT_EQ(record.ServiceIndex, 3);
    EXPECT_STREQ(settings.host[3], "49-531-000000");
    EXPECT_STREQ(settings.host[1], "31-15-2617181");
}

TEST_F(ConfigDialogTest, TextTypedIntoTheListsSelectsOnlyAnItemItNames) {
    // A port typed by its name (any case) is taken; other text keeps the port.
    struct Case {
        const char* typed;
        int port;
    };
    // Typing clears the list's selection (-1), and OK matches the text against the item names
    // ignoring case: com3 gives 3, while COM9, COM and empty text match none and keep port 2.
    const Case ports[] = {{"com3", 3}, {"COM4", 4}, {"COM9", 2}, {"", 2}, {"COM", 2}};
    for (const Case& c : ports) {
        SCOPED_TRACE(c.typed);
        record.PortNumber = 2;
        HWND dialog = Open();
        FakeDialog::Type(dialog, IDC_COM_PORT, c.typed);
        EXPECT_EQ(FakeDialog::Selection(dialog, IDC_COM_PORT), -1);
        EXPECT_TRUE(PressOk(dialog));
        EXPECT_EQ(record.PortNumber, c.port);
        FakeDialog::Close(dialog);
    }

    // A service list with no service selected: the service and every number stay, and the
    // number shown is not written anywhere.
    HWND dialog = Open();
    FakeDialog::Choose(dialog, IDC_SERVICE, 3);
    FakeDialog::Type(dialog, IDC_SERVICE, "somewhere");
    EXPECT_EQ(FakeDialog::Text(dialog, IDC_HOST), "49-531-512038");
    FakeDialog::Type(dialog, IDC_HOST, "49-531-999999");
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_EQ(settings.country, 1);
    EXPECT_EQ(record.ServiceIndex, 1);
    EXPECT_STREQ(settings.host[1], "31-15-2617181");
    EXPECT_STREQ(settings.host[3], "49-531-512038");
    FakeDialog::Close(dialog);

    // The full name of a service typed in selects it.
    dialog = Open();
    FakeDialog::Type(dialog, IDC_SERVICE, "[austria] - tug (technical university of graz)");
    // A full name matched ignoring case selects the item at once, item 4, before OK.
    EXPECT_EQ(FakeDialog::Selection(dialog, IDC_SERVICE), 4);
    FakeDialog::Type(dialog, IDC_HOST, "43-3-16472366");
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_EQ(settings.country, 4);
    EXPECT_STREQ(settings.host[4], "43-3-16472366");
}

TEST_F(ConfigDialogTest, LineSettingsComeFromTheListsAndThePortCannotChangeWhileOpen) {
    HWND dialog = Open();
    // Item 3 is COM4 and item 0 of the rates is 1200.
    FakeDialog::Choose(dialog, IDC_COM_PORT, 3);
    FakeDialog::Choose(dialog, IDC_BAUD_RATE, 0);
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_EQ(record.PortNumber, 4);
    EXPECT_EQ(record.BaudRate, 1200);
    FakeDialog::Close(dialog);

    // With the port open the port list is disabled and cannot be chosen from, while the rate can
    // still change.
    record.PortOpen = 1;
    dialog = Open();
    EXPECT_FALSE(FakeDialog::Enabled(dialog, IDC_COM_PORT));
    EXPECT_FALSE(FakeDialog::Choose(dialog, IDC_COM_PORT, 0));
    EXPECT_TRUE(FakeDialog::Choose(dialog, IDC_BAUD_RATE, 2));
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_EQ(record.PortNumber, 4);
    EXPECT_EQ(record.BaudRate, 9600);
    record.PortOpen = 0;
}

// The device behind each port: a settings file that maps COM2 and COM3, and the devices present.
class ConfigDialogDeviceTest : public ConfigDialogTest {
  protected:
    void SetUp() override {
        ConfigDialogTest::SetUp();
        std::filesystem::create_directories(directory + "/quorvane");
        std::ofstream(directory + "/quorvane/NUV.INI")
            << "[Ports]\nCOM2=/dev/ttyUSB0\nCOM3=tcp:modem.lan:7001\n";
        FakeSerialList::SetDevices({{kById, "FTDI FT232R USB UART"},
                                    {"/dev/ttyUSB0", "FTDI FT232R USB UART"},
                                    {"/dev/ttyS0", ""}});
    }

    static constexpr const char* kById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0";
};

TEST_F(ConfigDialogDeviceTest, ShowsTheDeviceOfThePortTheListShowsAndTheDevicesPresent) {
    HWND dialog = Open();
    // The device list holds each present device, with its description in parentheses when it has
    // one, then the network pattern; the field shows COM2's mapping.
    EXPECT_EQ(FakeDialog::Items(dialog, IDC_PORT_DEVICE),
              (std::vector<std::string>{std::string(kById) + "  (FTDI FT232R USB UART)",
                                        "/dev/ttyUSB0  (FTDI FT232R USB UART)", "/dev/ttyS0",
                                        "tcp:host:port"}));
    EXPECT_EQ(FakeDialog::Text(dialog, IDC_PORT_DEVICE), "/dev/ttyUSB0");
    EXPECT_TRUE(FakeDialog::Enabled(dialog, IDC_PORT_DEVICE));

    // Chosen or typed (in any case) in the port list; a name of no port leaves nothing to set.
    const struct {
        bool type;
        int item;
        const char* text;
        const char* device; // nullptr: the field is disabled
    } steps[] = {{false, 2, "", "tcp:modem.lan:7001"},
                 {false, 0, "", "/dev/ttyS0"},
                 {true, 0, "com4", "/dev/ttyS3"},
                 {true, 0, "COM9", nullptr},
                 {true, 0, "COM2", "/dev/ttyUSB0"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.type ? step.text : std::to_string(step.item));
        if (step.type)
            FakeDialog::Type(dialog, IDC_COM_PORT, step.text);
        else
            FakeDialog::Choose(dialog, IDC_COM_PORT, step.item);
        EXPECT_EQ(FakeDialog::Enabled(dialog, IDC_PORT_DEVICE), step.device != nullptr);
        if (step.device != nullptr) {
            EXPECT_EQ(FakeDialog::Text(dialog, IDC_PORT_DEVICE), step.device);
        }
    }
    FakeDialog::Close(dialog);

    // While a run holds the port, and for a port beyond the list (TELNET), nothing to set.
    for (const auto& [number, open] : {std::pair<BYTE, int>{2, 1}, {5, 0}}) {
        record.PortNumber = number;
        record.PortOpen = open;
        dialog = Open();
        EXPECT_FALSE(FakeDialog::Enabled(dialog, IDC_PORT_DEVICE)) << int(number);
        EXPECT_TRUE(PressOk(dialog));
        EXPECT_EQ(record.PortNumber, number);
        FakeDialog::Close(dialog);
    }
    record.PortOpen = 0;
    // None of these dialogs recorded a device choice for any port.
    for (int port = 1; port <= kComPorts; ++port)
        EXPECT_EQ(ChosenPortDevice(port), "") << port;
}

TEST_F(ConfigDialogDeviceTest, OkTakesADeviceForTheChosenPortAndRefusesWhatIsNone) {
    const struct {
        const char* what;
        int port;            // item of the port list chosen first (-1: as it opened, COM2)
        int item;            // item of the device list chosen (-1: typed)
        const char* typed;   // typed into the device field (nullptr: nothing)
        const char* chosen;  // what the port has chosen after OK ("" none)
        const char* refusal; // the start of the box's text when OK is refused
    } cases[] = {
        {"a listed device stands for its path", -1, 0, nullptr, kById, nullptr},
        {"another port", 0, 1, nullptr, "/dev/ttyUSB0", nullptr},
        {"typed, blanks around it", -1, -1, "  /dev/ttyACM0 ", "/dev/ttyACM0", nullptr},
        {"a network modem", -1, -1, "tcp:10.0.0.9:2001", "tcp:10.0.0.9:2001", nullptr},
        {"unchanged", -1, -1, "/dev/ttyUSB0", "", nullptr},
        {"empty", -1, -1, "", "", "Enter the device"},
        {"relative", -1, -1, "ttyUSB1", "", "The device must be a full path"},
        {"the pattern as it is", -1, 3, nullptr, "", "A network modem is written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetPortDevices();
        FakeMessageBox::Reset();
        settings.interval = 7;
        settings.mmTimer = 1;
        record.PortNumber = 2;
        HWND dialog = Open();
        if (c.port >= 0) FakeDialog::Choose(dialog, IDC_COM_PORT, c.port);
        // The port the case ends on: the chosen item plus one, or COM2 as opened.
        const int port = c.port >= 0 ? c.port + 1 : 2;
        if (c.item >= 0) FakeDialog::Choose(dialog, IDC_PORT_DEVICE, c.item);
        if (c.typed != nullptr) FakeDialog::Type(dialog, IDC_PORT_DEVICE, c.typed);
        // Changed before OK so that the checks below show whether anything at all was applied.
        FakeDialog::Type(dialog, IDC_INTERVAL, "50");
        FakeDialog::Click(dialog, IDC_MM_TIMER);
        const bool ended = PressOk(dialog);
        const auto boxes = FakeMessageBox::Boxes();
        if (c.refusal == nullptr) {
            EXPECT_TRUE(ended);
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(record.PortNumber, port);
            EXPECT_EQ(settings.interval, 50);
        } else {
            // Told what to type, the dialog stays, and nothing at all was applied.
            EXPECT_FALSE(ended);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text.rfind(c.refusal, 0), 0u) << boxes[0].text;
            EXPECT_EQ(boxes[0].caption, "Quorvane");
            EXPECT_EQ(boxes[0].style, MB_ICONWARNING);
            EXPECT_EQ(boxes[0].owner, dialog);
            // Unlike the refusal for a missing PC, a device refusal leaves even the earlier steps
            // unapplied.
            EXPECT_EQ(settings.interval, 7);
            EXPECT_EQ(settings.mmTimer, 1);
        }
        EXPECT_EQ(ChosenPortDevice(port), c.chosen);
        FakeDialog::Close(dialog);
    }
}

// As with the services' numbers, only the device shown at OK counts, for the port shown then.
TEST_F(ConfigDialogDeviceTest, ADeviceEditedForAnotherPortOrCancelledIsNotTaken) {
    HWND dialog = Open();
    FakeDialog::Type(dialog, IDC_PORT_DEVICE, "/dev/ttyACM0");
    FakeDialog::Choose(dialog, IDC_COM_PORT, 3);
    // Switching port replaces the typed device with COM4's own, so the edit made for COM2 is lost,
    // and OK on that unchanged device records nothing.
    EXPECT_EQ(FakeDialog::Text(dialog, IDC_PORT_DEVICE), "/dev/ttyS3");
    EXPECT_TRUE(PressOk(dialog));
    FakeDialog::Close(dialog);
    // The first OK moved the record to COM4, so this and the later opens show port 4's device.
    dialog = Open();
    FakeDialog::Type(dialog, IDC_PORT_DEVICE, "/dev/ttyACM1");
    FakeDialog::Click(dialog, IDCANCEL);
    EXPECT_TRUE(FakeDialog::Ended(dialog));
    FakeDialog::Close(dialog);
    for (int port = 1; port <= kComPorts; ++port)
        EXPECT_EQ(ChosenPortDevice(port), "") << port;
    // A choice made shows the next time the dialog opens.
    ChoosePortDevice(4, "/dev/ttyUSB3");
    dialog = Open();
    EXPECT_EQ(FakeDialog::Text(dialog, IDC_PORT_DEVICE), "/dev/ttyUSB3");
    FakeDialog::Close(dialog);
}

// A run that opened the port while the dialog was open (the tray's Synchronization is not held
// by the dialog) keeps its port and device: OK changes neither, and takes the rest.
TEST_F(ConfigDialogDeviceTest, APortOpenedWhileTheDialogIsOpenKeepsItsPortAndDeviceAtOk) {
    HWND dialog = Open();
    ASSERT_TRUE(FakeDialog::Enabled(dialog, IDC_COM_PORT));
    FakeDialog::Choose(dialog, IDC_COM_PORT, 2);
    FakeDialog::Type(dialog, IDC_PORT_DEVICE, "/dev/ttyACM0");
    FakeDialog::Choose(dialog, IDC_BAUD_RATE, 2);
    FakeDialog::Type(dialog, IDC_INTERVAL, "50");
    // The port opens after the dialog read it, while the port list is still enabled.
    record.PortOpen = 1; // the run opens COM2
    EXPECT_TRUE(PressOk(dialog));
    FakeDialog::Close(dialog);
    record.PortOpen = 0;
    EXPECT_EQ(record.PortNumber, 2);
    // COM3's mapping stays and no device is chosen for it, though the rate and the interval are
    // taken.
    EXPECT_EQ(PortDevice(3), "tcp:modem.lan:7001");
    EXPECT_EQ(ChosenPortDevice(3), "");
    EXPECT_EQ(record.BaudRate, 9600);
    EXPECT_EQ(settings.interval, 50);
}

// The tray's commands reach the window while its Configuration dialog is open (the panel draws
// the tray's menu, out of the dialog's reach): Synchronization, Correction and Exit do nothing
// then, and Show/Hide only shows the hidden window, so that the dialog is seen. Once the
// dialog is closed they work again.
TEST_F(ConfigDialogTest, WhileTheDialogIsOpenTheTraysCommandsStartAndEndNothing) {
    // Links the record to the window, so the tray commands find the connection.
    SetConnectionOf(window, &record);
    FakeDesktop::Reset();
    FakeDesktop::SetTrayAvailable(true);
    ShowTrayIcon(window, 302);
    FakeDesktop::SetWindowVisible(false); // hidden in the tray
    settings.machine = Others;
    // The engine is idle at the display period, so a run started by a tray command would change
    // Busy or TimerMode.
    StartIn(settings.displayPeriod, 0); // idle
    // A reference date and a tendency make a correction possible, so a blocked one shows as
    // nothing started rather than nothing to do.
    Tendency.referenceDate = 20000101;  // a correction could run
    Tendency.tendency = 1000000;
    Tendency.appliedSinceReference = -35;
    std::vector<std::string> held;
    // Runs inside the open dialog: after each blocked command it checks that no run started, no
    // WM_CLOSE was posted and no box appeared, and that Show/Hide pressed twice never hides the
    // window, then presses OK.
    FakeDialog::OnOpen([&](HWND dialog) {
        FakeWindow::ClearCalls();
        for (UINT command : {CMD_SYNCHRONIZE, CMD_CORRECT, CMD_EXIT}) {
            TrayMenuCommand(window, command);
            if (Engine.Busy != 0 || Engine.TimerMode != 200)
                held.push_back("a run started by " + std::to_string(command));
        }
        for (const auto& call : FakeWindow::CallsOf(FakeWindow::CallKind::PostMessage))
            if (call.message == WM_CLOSE) held.push_back("the window closed");
        if (!FakeMessageBox::Boxes().empty()) held.push_back(FakeMessageBox::Boxes()[0].text);
        for (int press = 0; press < 2; ++press) {
            TrayMenuCommand(window, CMD_SHOW_HIDE);
            if (!FakeDesktop::WindowVisible()) held.push_back("hidden");
        }
        FakeDialog::Click(dialog, IDOK);
    });
    {
        // Marks a modal dialog as open for this scope, the state the tray commands consult.
        ModalDialogOpen open; // as the window's Configuration command runs it
        EXPECT_EQ(RunConfigurationDialog(window, &record), 1);
    }
    EXPECT_EQ(held, std::vector<std::string>{});
    EXPECT_EQ(settings.configState, kConfigConfirmed);

    // With the dialog closed, Show/Hide hides the window shown meanwhile, and Synchronization
    // starts a run.
    TrayMenuCommand(window, CMD_SHOW_HIDE);
    EXPECT_FALSE(FakeDesktop::WindowVisible());
    TrayMenuCommand(window, CMD_SYNCHRONIZE);
    EXPECT_EQ(Engine.TimerMode, kModeRun);
    // Unlinks the record, so the window keeps no pointer to the fixture's record.
    SetConnectionOf(window, nullptr);
}

TEST_F(ConfigDialogTest, TextsLongerThanTheirSettingCannotBeTyped) {
    HWND dialog = Open();
    const std::string longNumber(70, '1');
    FakeDialog::Type(dialog, IDC_HOST, longNumber);
    FakeDialog::Type(dialog, IDC_COMMAND, std::string(90, 'A'));
    // The host field takes at most 58 characters and the command at most 78; longer text is cut at
    // the limit, and that cut text is what OK stores.
    EXPECT_EQ(FakeDialog::Text(dialog, IDC_HOST).size(), 58u);
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_EQ(std::string(settings.host[1]), longNumber.substr(0, 58));
    EXPECT_EQ(std::string(settings.command).size(), 78u);
}

TEST_F(ConfigDialogTest, ContextHelpShowsTheTopicOfTheControl) {
    HWND dialog = Open();
    // F1 gives HELP_WM_HELP with the control's topic, and 573, a topic id used as a control id, is
    // helped with 573 as well; a control without a topic still gets a call with topic 0.
    // kNoControlId gets no call, so six requests make five calls.
    EXPECT_EQ(FakeDialog::PressF1(dialog, IDC_COM_PORT), kTrue);
    FakeDialog::PressF1(dialog, 573);
    FakeDialog::PressF1(dialog, IDC_LINE);
    FakeDialog::PressF1(dialog, IDC_COMMAND);  // a control without a topic
    FakeDialog::PressF1(dialog, kNoControlId); // "day": an id above the helped ones
    // A right-click asks HELP_CONTEXTMENU and returns kFalse where F1 returned kTrue.
    EXPECT_EQ(FakeDialog::RightClick(dialog, IDC_INTERVAL), kFalse);
    const auto calls = FakeDialog::HelpCalls();
    ASSERT_EQ(calls.size(), 5u);
    const struct {
        int control;
        UINT command;
        DWORD topic;
    } expected[] = {{IDC_COM_PORT, HELP_WM_HELP, 573},
                    {573, HELP_WM_HELP, 573},
                    {IDC_LINE, HELP_WM_HELP, 564},
                    {IDC_COMMAND, HELP_WM_HELP, 0},
                    {IDC_INTERVAL, HELP_CONTEXTMENU, 580}};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].controlId, expected[i].control);
        EXPECT_EQ(calls[i].command, expected[i].command);
        EXPECT_EQ(calls[i].topic, expected[i].topic);
        const std::string& path = calls[i].path;
        // Every call names the help file by a path ending in /DEVO.HLD.
        EXPECT_EQ(path.substr(path.size() - 9), "/DEVO.HLD");
    }
    // Help asked for the dialog itself shows nothing.
    HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, 0, dialog, 0, {0, 0}};
    // Help for the dialog window itself and a context menu on the dialog add no call.
    EXPECT_EQ(ConfigurationDialogProc(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&info)), kTrue);
    ConfigurationDialogProc(dialog, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(dialog), 0);
    EXPECT_EQ(FakeDialog::HelpCalls().size(), 5u);
}

// RunConfigurationDialog parents the dialog to the window, stores the record as its property and
// returns 1 on OK, after which the configuration is confirmed.
TEST_F(ConfigDialogTest, TheCommandRunsTheDialogModallyOverTheRecord) {
    std::vector<bool> seen;
    FakeDialog::OnOpen([&](HWND dialog) {
        seen.push_back(GetParent(dialog) == window);
        seen.push_back(GetProp(dialog, kConfigRecordAtom) == &record);
        FakeDialog::Choose(dialog, IDC_BAUD_RATE, 2);
        FakeDialog::Click(dialog, IDOK);
    });
    EXPECT_EQ(RunConfigurationDialog(window, &record), 1);
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    EXPECT_EQ(record.BaudRate, 9600);
    EXPECT_EQ(settings.configState, kConfigConfirmed);
}

} // namespace
