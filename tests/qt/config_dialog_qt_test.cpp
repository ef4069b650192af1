// The configuration dialog through real Qt events: built from its template with the texts and
// states of the settings, the first-use path (refused OK, then confirmed; Escape ends the
// program), the Configuration command on the running window, context help, and the line speed
// applied to the open port of a call, or refused by a port whose device went away, and the device
// chosen for a port reaching `Ports` at exit beside the entries edited by hand meanwhile.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QWhatsThis>
#include <csignal>
#include <fstream>
#include <memory>
#include <termios.h>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/main_window.h"
#include "link/port_devices.h"
#include "link/serial_port.h"
#include "qt/support/program_fixture.h"
#include "real/pty_pair.h"
#include "ui/clock_face.h"
#include "ui/startup.h"

namespace {

class ConfigDialogQtTest : public ProgramFixture {
  protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        cancelDialogs = false;
    }
};

QDialog* ShownDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog != nullptr && qobject_cast<QMessageBox*>(widget) == nullptr &&
            dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

template <typename T>
T* Control(QDialog* dialog, int id) {
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->property("quorvaneId").isValid() && child->property("quorvaneId").toInt() == id)
            return qobject_cast<T*>(child);
    return nullptr;
}

// Runs `work` once, as soon as the dialog shows (inside its modal loop).
void WhenDialogShows(std::function<void(QDialog*)> work) {
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, [poll, work] {
        QDialog* dialog = ShownDialog();
        if (dialog == nullptr) return;
        poll->stop();
        poll->deleteLater();
        work(dialog);
    });
    poll->start(10);
}

// A click where a check box or radio button has its mark.
void ClickMark(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
}

void Retype(QLineEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

void Choose(unsigned id) {
    QAction* action = ProgramFixture::BarAction(id);
    ASSERT_NE(action, nullptr) << id;
    action->trigger();
}

// Chooses Configuration: `inDialog` works the dialog once it shows, `after` runs once the
// command has ended (the dialog closed and what follows it done).
void Configure(std::function<void(QDialog*)> inDialog, std::function<void()> after) {
    auto seen = std::make_shared<bool>(false);
    WhenDialogShows([seen, inDialog](QDialog* dialog) {
        *seen = true;
        inDialog(dialog);
    });
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, [poll, seen, after] {
        // WaitThreshold goes back to 8 once the dialog's loop has ended; what follows it runs
        // without handing control to the event loop.
        if (!*seen || ShownDialog() != nullptr || Engine.WaitThreshold != 8) return;
        poll->stop();
        poll->deleteLater();
        after();
    });
    poll->start(10);
    Choose(CMD_CONFIGURATION);
}

TEST_F(ConfigDialogQtTest, FirstUseRefusesOkWithoutAPcThenAppliesWhatWasTyped) {
    WriteSettings("Machine=NON\nInterval=7\n");
    bool worked = false;
    WhenDialogShows([&](QDialog* dialog) {
        worked = true;
        EXPECT_EQ(dialog->windowTitle(), "Configuration");
        EXPECT_TRUE(dialog->windowFlags() & Qt::WindowContextHelpButtonHint);
        EXPECT_EQ(Engine.WaitThreshold, 1000);
        // Texts from the template, mnemonics kept for the widgets to show.
        ASSERT_NE(Control<QLabel>(dialog, 573), nullptr);
        EXPECT_EQ(Control<QLabel>(dialog, 573)->text(), "&Com Port:");
        EXPECT_EQ(Control<QLabel>(dialog, 573)->buddy(), Control<QComboBox>(dialog, 544));
        EXPECT_EQ(Control<QGroupBox>(dialog, 572)->title(), "Modem");
        EXPECT_EQ(Control<QRadioButton>(dialog, 559)->text(), "IBM &AT Compatible");
        EXPECT_EQ(Control<QCheckBox>(dialog, 564)->text(), "&Extension ->Outside &1st Dial");
        EXPECT_EQ(Control<QPushButton>(dialog, 2)->text(), "Cancel");
        // States from the settings.
        QComboBox* ports = Control<QComboBox>(dialog, 544);
        ASSERT_EQ(ports->count(), 4);
        EXPECT_EQ(ports->itemText(3), "COM4");
        EXPECT_EQ(ports->currentText(), "COM1");
        EXPECT_TRUE(ports->isEnabled());
        EXPECT_EQ(Control<QComboBox>(dialog, 545)->currentText(), "9600");
        EXPECT_EQ(Control<QComboBox>(dialog, 585)->count(), 5);
        EXPECT_EQ(Control<QLineEdit>(dialog, 550)->text(), "1-303-494-4774");
        EXPECT_EQ(Control<QLineEdit>(dialog, 551)->text(), "7");
        EXPECT_FALSE(Control<QRadioButton>(dialog, 559)->isChecked());
        EXPECT_FALSE(Control<QRadioButton>(dialog, 558)->isChecked());
        EXPECT_FALSE(Control<QRadioButton>(dialog, 562)->isEnabled());
        EXPECT_FALSE(Control<QLineEdit>(dialog, 549)->isEnabled());
        // Controls are placed inside the dialog, none on top of another's text.
        for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->property("quorvaneId").isValid()) {
                EXPECT_TRUE(dialog->rect().contains(child->geometry()))
                    << child->property("quorvaneId").toInt();
            }

        ClickMark(Control<QCheckBox>(dialog, 564));
        EXPECT_TRUE(Control<QLineEdit>(dialog, 549)->isEnabled());
        Retype(Control<QLineEdit>(dialog, 549), "9,");
        Retype(Control<QLineEdit>(dialog, 551), "150");
        Retype(Control<QLineEdit>(dialog, 552), "-5");
        // A character the settings cannot hold is not taken (it would arrive as '?', a dial
        // character).
        QLineEdit* number = Control<QLineEdit>(dialog, 550);
        Retype(number, "1-303-494-4775");
        QKeyEvent euro(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(0x20AC)));
        QApplication::sendEvent(number, &euro);
        EXPECT_EQ(number->text(), "1-303-494-4775");
        // OK without a kind of PC: the warning over the dialog, which stays.
        QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Select your PC.");
        EXPECT_EQ(boxes[0].caption, "Quorvane");
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(settings.interval, 7); // not applied yet

        ClickMark(Control<QRadioButton>(dialog, 559));
        EXPECT_TRUE(Control<QRadioButton>(dialog, 563)->isEnabled());
        EXPECT_TRUE(Control<QRadioButton>(dialog, 563)->isChecked()); // OS=NT
        ClickMark(Control<QRadioButton>(dialog, 558));
        EXPECT_FALSE(Control<QRadioButton>(dialog, 559)->isChecked()); // one of its group
        ClickMark(Control<QRadioButton>(dialog, 559));
        EXPECT_FALSE(Control<QRadioButton>(dialog, 558)->isChecked());
        EXPECT_TRUE(Control<QRadioButton>(dialog, 563)->isChecked()); // another group's stays
        // Enter in an edit field is OK.
        QLineEdit* wait = Control<QLineEdit>(dialog, 552);
        wait->setFocus();
        QTest::keyClick(wait, Qt::Key_Return);
    });
    int code = RunProgram([] { Choose(CMD_EXIT); });
    EXPECT_TRUE(worked);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Engine.WaitThreshold, 8);
    EXPECT_EQ(settings.machine, IbmAt);
    EXPECT_EQ(settings.interval, 99);
    EXPECT_EQ(settings.wait, 10);
    EXPECT_EQ(settings.outsideLineFirst, 1);
    const std::string written = ReadText(configDir + "/NUV.INI");
    EXPECT_NE(written.find("Interval=99\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Wait=10\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Line=9,\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Host1=1-303-494-4775\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Machine=IBM"), std::string::npos) << written;
}

TEST_F(ConfigDialogQtTest, FirstUseLeftWithEscapeEndsTheProgram) {
    WriteSettings("Machine=NON\n");
    bool shown = false;
    WhenDialogShows([&](QDialog* dialog) {
        shown = true;
        QTest::keyClick(Control<QLineEdit>(dialog, 546), Qt::Key_Escape);
    });
    SettingsWrites();
    const int code = RunProgram([] {});
    EXPECT_TRUE(shown);
    EXPECT_EQ(code, kStartFailedStatus); // a start that did not happen
    EXPECT_EQ(QtHost(), nullptr);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(settings.configState, kConfigIncomplete);
    EXPECT_EQ(SettingsWrites(), 1);
}

TEST_F(ConfigDialogQtTest, CommandOpensTheDialogAndHelpShowsTheControlsTopic) {
    {
        std::ofstream help(homeDir + "/DEVO.HLD");
        help << "<html><body><h2 id=\"topic-573\">Com Port</h2><p>The serial port.</p>"
                "<h2 id=\"topic-580\">Interval</h2></body></html>\n";
    }
    auto helpShown = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QTextBrowser*>(widget) != nullptr && widget->isVisible()) return true;
        return false;
    };
    auto closeHelp = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QTextBrowser*>(widget) != nullptr) widget->close();
    };
    bool worked = false;
    const int code = RunProgram([&] {
        Configure(
            [&](QDialog* dialog) {
                worked = true;
                EXPECT_TRUE(Control<QRadioButton>(dialog, 558)->isChecked()); // Machine=PC
                EXPECT_FALSE(Control<QRadioButton>(dialog, 562)->isEnabled());
                // F1 on the focused control.
                QComboBox* ports = Control<QComboBox>(dialog, 544);
                ports->setFocus();
                QTest::keyClick(ports->lineEdit(), Qt::Key_F1);
                EXPECT_TRUE(helpShown());
                closeHelp();
                Pump(20);
                // The "?" button's mode, then a click on a control.
                QWhatsThis::enterWhatsThisMode();
                QTest::mouseClick(Control<QLabel>(dialog, 580), Qt::LeftButton);
                EXPECT_FALSE(QWhatsThis::inWhatsThisMode());
                EXPECT_TRUE(helpShown());
                closeHelp();
                // Cancel applies nothing.
                ClickMark(Control<QCheckBox>(dialog, 561));
                QTest::mouseClick(Control<QPushButton>(dialog, 2), Qt::LeftButton);
            },
            [] {
                EXPECT_EQ(settings.createLog, 1);
                EXPECT_EQ(settings.configState, kConfigComplete);
                Choose(CMD_EXIT);
            });
    });
    EXPECT_TRUE(worked);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(boxes.empty());
}

// The help window that context help opens beside the dialog takes the keys and the mouse as
// the window system hands them over (QTest's window-level events pass the modality check a
// real key press does), while the main window, which the dialog blocks, does not.
TEST_F(ConfigDialogQtTest, ContextHelpWindowTakesKeysAndMouseWhileTheDialogIsOpen) {
    {
        std::ofstream help(homeDir + "/DEVO.HLD");
        help << "<html><body><h2 id=\"topic-573\">Com Port</h2>";
        for (int i = 0; i < 200; ++i)
            help << "<p>Line " << i << " of the help on the serial port.</p>";
        help << "</body></html>\n";
    }
    QTextBrowser* shown = nullptr;
    int start = -1, afterKey = -1, afterClick = -1;
    bool mainWindowTookClick = true, helpVisibleAfterClose = false;
    const int code = RunProgram([&] {
        Configure(
            [&](QDialog* dialog) {
                QComboBox* ports = Control<QComboBox>(dialog, 544);
                ports->setFocus();
                QTest::keyClick(ports->lineEdit(), Qt::Key_F1);
                Pump(20);
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* browser = qobject_cast<QTextBrowser*>(widget);
                        browser != nullptr && browser->isVisible())
                        shown = browser;
                if (shown == nullptr) return;
                QScrollBar* bar = shown->verticalScrollBar();
                start = bar->value();
                QTest::keyClick(shown->windowHandle(), Qt::Key_PageDown);
                Pump(20);
                afterKey = bar->value();
                // A click into the bar's track below its handle pages further down.
                QTest::mouseClick(shown->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                  bar->mapTo(shown, QPoint(bar->width() / 2, bar->height() - 20)));
                Pump(20);
                afterClick = bar->value();
                // The main window stays blocked: a double click on its face changes nothing.
                QtClientArea* face = QtHost()->Client();
                QTest::mouseDClick(QtHost()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                   face->mapTo(QtHost(), face->rect().center()));
                Pump(20);
                mainWindowTookClick = settings.noTitle != 0;
                QTest::mouseClick(Control<QPushButton>(dialog, 2), Qt::LeftButton);
            },
            [&] {
                // The help window outlives the dialog, as a help window does.
                helpVisibleAfterClose = shown != nullptr && shown->isVisible();
                Choose(CMD_EXIT);
            });
    });
    EXPECT_EQ(code, 0);
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(mainWindowTookClick);
    EXPECT_GT(afterKey, start) << "the key did not reach the help window";
    EXPECT_GT(afterClick, afterKey) << "the click did not reach the help window";
    EXPECT_TRUE(helpVisibleAfterClose);
}

TEST_F(ConfigDialogQtTest, ShowDateLaysTheFaceOutAgainForTheWindowAsItIs) {
    bool worked = false;
    int width = 0, height = 0;
    const int code = RunProgram([&] {
        FaceLayout.ClientWidth = FaceLayout.ClientHeight = -1;
        Configure(
            [&](QDialog* dialog) {
                worked = true;
                ClickMark(Control<QCheckBox>(dialog, 586));
                QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
            },
            [&] {
                // The re-layout is posted: it comes after the command.
                QTimer::singleShot(50, [&] {
                    width = FaceLayout.ClientWidth;
                    height = FaceLayout.ClientHeight;
                    Choose(CMD_EXIT);
                });
            });
    });
    EXPECT_TRUE(worked);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(settings.showDate, 1);
    EXPECT_GT(width, 100);
    EXPECT_GT(height, 50);
}

TEST_F(ConfigDialogQtTest, SessionEndWhileTheDialogIsOpenEndsItAndSavesOnce) {
    bool shown = false;
    SettingsWrites();
    const int code = RunProgram([&] {
        Configure(
            [&](QDialog* dialog) {
                shown = true;
                ClickMark(Control<QCheckBox>(dialog, 561)); // never applied
                raise(SIGTERM);
            },
            [] {});
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(QtHost(), nullptr);
    EXPECT_EQ(ShownDialog(), nullptr);
    EXPECT_EQ(SettingsWrites(), 1);
    EXPECT_EQ(settings.createLog, 1);
}

TEST_F(ConfigDialogQtTest, NewLineSpeedIsAppliedToTheOpenPortOfACall) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    WriteSettings("Com=2\nBaud=9600\nWait=999\n");
    std::ofstream(configDir + "/NUV.INI", std::ios::app) << "COM2=" << pty.SlavePath() << "\n";
    auto speed = [&pty] {
        termios t{};
        tcgetattr(pty.Master(), &t);
        return cfgetospeed(&t);
    };
    speed_t before = 0, after = 0;
    bool worked = false;
    const int code = RunProgram([&] {
        HWND window = MainWindowState.MainWindow;
        ASSERT_EQ(OpenPort(window), 1);
        before = speed();
        Configure(
            [&](QDialog* dialog) {
                worked = true;
                EXPECT_FALSE(Control<QComboBox>(dialog, 544)->isEnabled()); // a call holds it
                EXPECT_EQ(Control<QComboBox>(dialog, 544)->currentText(), "COM2");
                QComboBox* baud = Control<QComboBox>(dialog, 545);
                baud->setFocus();
                QTest::keyClick(baud, Qt::Key_Up);
                QTest::keyClick(baud, Qt::Key_Up);
                EXPECT_EQ(baud->currentText(), "1200");
                QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
            },
            [&, window] {
                after = speed();
                ConnectionRecord* record = ConnectionOf(window);
                EXPECT_NE(record, nullptr);
                if (record != nullptr) {
                    EXPECT_EQ(record->BaudRate, 1200);
                    EXPECT_EQ(record->PortNumber, 2);
                }
                ClosePort(window);
                Choose(CMD_EXIT);
            });
    });
    EXPECT_TRUE(worked);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(before, static_cast<speed_t>(B9600));
    EXPECT_EQ(after, static_cast<speed_t>(B1200));
    EXPECT_TRUE(boxes.empty()); // no "Failed Synchronization."
    EXPECT_NE(ReadText(configDir + "/NUV.INI").find("Baud=1200\n"), std::string::npos);
}

// The device of a call's port goes away while the dialog is open: the new line speed cannot
// reach it, and the command says so once the dialog has ended.
TEST_F(ConfigDialogQtTest, ALineSpeedAVanishedPortRefusesIsReported) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    WriteSettings("Com=2\nBaud=9600\nWait=999\n");
    std::ofstream(configDir + "/NUV.INI", std::ios::app) << "COM2=" << pty.SlavePath() << "\n";
    bool worked = false;
    const int code = RunProgram([&] {
        HWND window = MainWindowState.MainWindow;
        ASSERT_EQ(OpenPort(window), 1);
        Configure(
            [&](QDialog* dialog) {
                worked = true;
                QComboBox* baud = Control<QComboBox>(dialog, 545);
                baud->setFocus();
                QTest::keyClick(baud, Qt::Key_Up);
                pty.CloseMaster(); // the adapter is pulled
                QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
            },
            [&, window] {
                // The box comes after the dialog; end once it has been answered.
                auto* poll = new QTimer();
                QObject::connect(poll, &QTimer::timeout, [&, poll, window] {
                    if (boxes.empty() || QApplication::activeModalWidget() != nullptr) return;
                    poll->stop();
                    poll->deleteLater();
                    ClosePort(window);
                    Choose(CMD_EXIT);
                });
                poll->start(10);
            });
    });
    EXPECT_TRUE(worked);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failed Synchronization.");
    EXPECT_EQ(boxes[0].caption, "Quorvane");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    // The choice itself was made and is kept.
    EXPECT_NE(ReadText(configDir + "/NUV.INI").find("Baud=2400\n"), std::string::npos);
}

// The device behind a port, chosen in the device list and edited, or typed: refused while it is
// no device, then written to `Ports` of the real NUV.INI at exit with the other settings. Cancel
// writes nothing, and an entry a person added while the program ran stays.
TEST_F(ConfigDialogQtTest, ThePortsDeviceChosenInTheDialogReachesPortsAndCancelWritesNothing) {
    ResetPortDevices();
    WriteSettings();
    const std::string ini = configDir + "/NUV.INI";
    const std::string original = root + "/no-such-port";
    std::string cancelledShows, shownForCom2, refusedWhileOpen;
    bool okRefusedKeptDialog = false;
    std::string afterCancel;
    const int code = RunProgram([&] {
        Configure(
            [&](QDialog* dialog) {
                auto* device = Control<QComboBox>(dialog, 588);
                ASSERT_NE(device, nullptr);
                cancelledShows = device->currentText().toStdString();
                Retype(device->lineEdit(), "/dev/ttyACM9");
                QTest::mouseClick(Control<QPushButton>(dialog, 2), Qt::LeftButton);
            },
            [&] {
                afterCancel = ReadText(ini);
                // Edited by hand while the program runs.
                std::ofstream(ini, std::ios::app) << "COM3=/dev/ttyUSB5\n";
                Configure(
                    [&](QDialog* dialog) {
                        QComboBox* ports = Control<QComboBox>(dialog, 544);
                        ports->setFocus();
                        QTest::keyClick(ports, Qt::Key_Down); // COM2
                        auto* device = Control<QComboBox>(dialog, 588);
                        shownForCom2 = device->currentText().toStdString();
                        // The label's mnemonic reaches the field.
                        EXPECT_EQ(Control<QLabel>(dialog, 589)->buddy(), device);
                        Retype(device->lineEdit(), "ttyUSB0");
                        QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
                        okRefusedKeptDialog = dialog->isVisible();
                        refusedWhileOpen = ReadText(ini);
                        // The network modem's pattern from the list, then made a real one.
                        device->setFocus();
                        for (int i = 0;
                             i < device->count() && device->currentIndex() != device->count() - 1;
                             ++i)
                            QTest::keyClick(device, Qt::Key_Down);
                        EXPECT_EQ(device->currentText(), "tcp:host:port");
                        Retype(device->lineEdit(), "tcp:127.0.0.1:7001");
                        QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
                    },
                    [] { Choose(CMD_EXIT); });
            });
    });
    ResetPortDevices();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(cancelledShows, original);
    EXPECT_EQ(ReadText(ini).find("/dev/ttyACM9"), std::string::npos);
    EXPECT_EQ(afterCancel.find("/dev/ttyACM9"), std::string::npos);
    EXPECT_EQ(shownForCom2, "/dev/ttyS1");
    EXPECT_TRUE(okRefusedKeptDialog);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("The device must be a full path", 0), 0u) << boxes[0].text;
    EXPECT_EQ(boxes[0].caption, "Quorvane");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(refusedWhileOpen.find("ttyUSB0"), std::string::npos);
    const std::string written = ReadText(ini);
    const std::size_t ports = written.find("[Ports]\n");
    ASSERT_NE(ports, std::string::npos) << written;
    EXPECT_EQ(written.substr(ports),
              "[Ports]\nCOM1=" + original + "\nCOM3=/dev/ttyUSB5\nCOM2=tcp:127.0.0.1:7001\n");
    EXPECT_NE(written.find("Com=2\n"), std::string::npos) << written;
}

} // namespace
