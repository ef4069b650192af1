// Runs the real program's window (ProgramMain with its window procedure, start-up and
// shutdown) inside a test on Qt's offscreen platform, in scratch directories, on the virtual
// clock. Message boxes are recorded and answered with their first button; a test script runs
// inside the message loop and works the window with real Qt events.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/qt_host.h"

struct RecordedBox {
    std::string caption;
    std::string text;
    QMessageBox::Icon icon;
};

class ProgramFixture : public ::testing::Test {
  public:
    // Lets the event loop run for `ms`.
    static void Pump(int ms);
    // The main window's menu bar action of command `id` (null when none).
    static QAction* BarAction(unsigned id);
    // Sends a key press (and release) to the client area.
    static void PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                         bool autoRepeat = false);
    // The program's own lines ("quorvane: ...") among what was written to stderr (Qt writes
    // its warnings there too).
    static std::vector<std::string> ProgramLines(const std::string& stderrText);

  protected:
    void SetUp() override;
    void TearDown() override;

    // NUV.INI with every setting given (no first-use dialog); `extraKeys` lines are added at
    // the end of the [NUV] section and win over the earlier ones.
    void WriteSettings(const std::string& extraKeys = "");
    // Runs ProgramMain; `script` runs inside its message loop once it has started. A program
    // still running after `deadlineMs` is ended (the test then fails).
    int RunProgram(std::function<void()> script, int deadlineMs = 20000);

    // How often NUV.INI (in the config directory) or DEVO.HIS (in the data directory) were
    // replaced since the last call.
    int SettingsWrites();
    int HistoryWrites();
    std::string ReadText(const std::string& path) const;
    // The lock file of the single-instance marker.
    std::string MarkerPath() const { return runtimeDir + "/This is a NUV atom"; }
    // True when some process (this one through another open, or another) holds the marker.
    bool MarkerHeld() const;

    std::string root, configDir, homeDir, runtimeDir;
    std::vector<RecordedBox> boxes;
    // False: boxes are recorded but left open and dialogs are not cancelled (a test that ends
    // the program while one is open).
    bool answerBoxes = true;
    // Whether a dialog other than a message box is left with Cancel as soon as it shows (a test
    // that works the dialog itself turns it off; boxes are still answered).
    bool cancelDialogs = true;

  private:
    int CountWrites(int watch, const char* name);
    void ReadEvents();
    std::unique_ptr<QTimer> boxWatcher;
    std::unique_ptr<QTimer> scriptTimer;
    std::unique_ptr<QTimer> deadline;
    int inotifyFd = -1;
    int configWatch = -1, homeWatch = -1;
    std::vector<std::pair<int, std::string>> events; // (watch, name) of replaced files
};
