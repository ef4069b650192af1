// The program fixture: scratch directories, the settings file, running ProgramMain with a
// script, recording message boxes and counting file replacements.
#include "qt/support/program_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "engine/main_window.h"
#include "ui/startup.h"

namespace {

// Fails the test through ASSERT when the shell command returns nonzero; the ASSERT only returns
// from this helper, so SetUp goes on with the next directory.
void MakeDirectory(const std::string& path) {
    ASSERT_EQ(system(("mkdir -p '" + path + "' && chmod 700 '" + path + "'").c_str()), 0);
}

} // namespace

// mkdtemp rewrites the XXXXXX in `pattern` in place, so `pattern` then names the new directory.
// The environment variables send the program's config, data and runtime directories into it.
void ProgramFixture::SetUp() {
    char pattern[] = "/tmp/quorvane-qt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    configDir = root + "/config/quorvane";
    homeDir = root + "/home";
    runtimeDir = root + "/runtime";
    MakeDirectory(configDir);
    MakeDirectory(homeDir);
    MakeDirectory(runtimeDir);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("QUORVANE_HOME", homeDir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);

    // Global state is reset before WriteSettings, which needs `configDir` and `root` to be set
    // already.
    boxes.clear();
    cancelDialogs = true;
    ResetEngineState();
    settings = Settings{};
    ClearAllErrors();
    Startup.ShutdownDone = 0;
    Startup.ExitStatus = 0;
    MainWindowState = MainWindowGlobals{};
    WriteSettings();

    // Only IN_MOVED_TO is watched, so a file counts as written only when it is renamed into a
    // directory. WriteSettings writes NUV.INI in place, so it never adds to SettingsWrites.
    inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotifyFd, 0);
    configWatch = inotify_add_watch(inotifyFd, configDir.c_str(), IN_MOVED_TO);
    homeWatch = inotify_add_watch(inotifyFd, homeDir.c_str(), IN_MOVED_TO);

    // Polls the top-level widgets every 10 ms while any event loop runs, including a box's own
    // loop during start-up.
    boxWatcher = std::make_unique<QTimer>();
    QObject::connect(boxWatcher.get(), &QTimer::timeout, [this] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Any other dialog (the configuration dialog) is left with Cancel.
            auto* dialog = qobject_cast<QDialog*>(widget);
            // A QMessageBox is itself a QDialog, so it is excluded here; such dialogs are rejected
            // only when both answerBoxes and cancelDialogs are true.
            if (dialog != nullptr && qobject_cast<QMessageBox*>(widget) == nullptr &&
                dialog->isVisible() && answerBoxes && cancelDialogs) {
                dialog->reject();
                continue;
            }
            auto* box = qobject_cast<QMessageBox*>(widget);
            // The "recorded" property keeps a box that stays open (answerBoxes false) from being
            // pushed into `boxes` again on later ticks.
            if (box == nullptr || !box->isVisible() || box->property("recorded").toBool()) continue;
            box->setProperty("recorded", true);
            boxes.push_back(
                {box->windowTitle().toStdString(), box->text().toStdString(), box->icon()});
            if (answerBoxes && !box->buttons().isEmpty()) box->buttons().first()->click();
        }
    });
    boxWatcher->start(10);
}

// The timers go first, so none of their callbacks can run after the window is discarded and the
// scratch tree is removed.
void ProgramFixture::TearDown() {
    boxWatcher.reset();
    scriptTimer.reset();
    deadline.reset();
    QtDiscardWindow();
    if (inotifyFd >= 0) close(inotifyFd);
    if (!root.empty()) (void)!system(("rm -rf '" + root + "'").c_str());
}

void ProgramFixture::WriteSettings(const std::string& extraKeys) {
    // Defaults for every key. A line "Key=value" in `extraKeys` overwrites each default of that
    // key, or is appended when new. For example, "Options=0,1,1,0,1,0,0,1,2" replaces the default
    // Options. Lines without '=' are skipped.
    std::vector<std::pair<std::string, std::string>> keys = {
        {"Country", "0"},
        {"Com", "1"},
        {"Baud", "9600"},
        {"DialType", "T"},
        {"Command", "AT&F"},
        {"Line", ""},
        {"Host1", "1-303-494-4774"},
        {"Interval", "7"},
        {"Wait", "30"},
        {"Interrupt", "5"},
        {"Options", "0,0,0,0,1,0,0,1,2"},
        {"Machine", "PC"},
        {"Power", "1"},
        {"ShowDate", "0"},
        {"OS", "NT"},
        {"M.M.Timer", "1"},
        {"Position", "40,40,360,240,0,0,0"},
        {"TdkWait", "3"},
    };
    std::istringstream extra(extraKeys);
    for (std::string line; std::getline(extra, line);) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        bool replaced = false;
        for (auto& entry : keys)
            if (entry.first == key) entry.second = value, replaced = true;
        if (!replaced) keys.emplace_back(key, value);
    }
    std::ofstream out(configDir + "/NUV.INI", std::ios::trunc);
    out << "[NUV]\n";
    for (const auto& [key, value] : keys)
        out << key << "=" << value << "\n";
    // COM1 points at a path that does not exist; SimulatorRunFixture finds this exact text and
    // swaps in its pty.
    out << "[Ports]\nCOM1=" << root << "/no-such-port\n";
}

int ProgramFixture::RunProgram(std::function<void()> script, int deadlineMs) {
    scriptTimer = std::make_unique<QTimer>();
    scriptTimer->setSingleShot(true);
    // The script waits for the message loop: until CreateMainWindow has returned, a box of
    // start-up may be running its own loop.
    QObject::connect(scriptTimer.get(), &QTimer::timeout, [this, script] {
        if (MainWindowState.MainWindow == nullptr)
            scriptTimer->start(5);
        else
            script();
    });
    scriptTimer->start(0);
    deadline = std::make_unique<QTimer>();
    deadline->setSingleShot(true);
    // Exits the running loop with 99, so ProgramMain can return instead of hanging the test.
    QObject::connect(deadline.get(), &QTimer::timeout, [] {
        ADD_FAILURE() << "the program did not end in time";
        QCoreApplication::exit(99);
    });
    deadline->start(deadlineMs);
    int code = ProgramMain(nullptr, nullptr, "", SW_SHOWNORMAL);
    // Both timers are stopped so that neither fires during a later Pump or RunProgram.
    scriptTimer->stop();
    deadline->stop();
    return code;
}

// A nested loop quit by a single-shot timer whose context is the loop, so the timer cannot outlive
// it.
void ProgramFixture::Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QAction* ProgramFixture::BarAction(unsigned id) {
    QtHostWindow* window = QtHost();
    if (window == nullptr) return nullptr;
    // Returns the first action whose data holds `id`; actions without data are skipped.
    for (QAction* action : window->findChildren<QAction*>())
        if (action->data().isValid() && action->data().toUInt() == id) return action;
    return nullptr;
}

void ProgramFixture::PressKey(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
    QtHostWindow* window = QtHost();
    if (window == nullptr) return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    // Sent synchronously: each key event has been handled when sendEvent returns.
    QApplication::sendEvent(window->Client(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(window->Client(), &release);
}

std::vector<std::string> ProgramFixture::ProgramLines(const std::string& stderrText) {
    std::vector<std::string> lines;
    std::istringstream in(stderrText);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("quorvane: ", 0) == 0) lines.push_back(line);
    return lines;
}

void ProgramFixture::ReadEvents() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        // The descriptor is non-blocking, so once the queue is empty read returns -1 and the loop
        // ends.
        ssize_t count = read(inotifyFd, buffer, sizeof buffer);
        if (count <= 0) return;
        for (char* at = buffer; at < buffer + count;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            if (event->len > 0) events.emplace_back(event->wd, event->name);
            // Each record is the fixed header followed by `len` bytes of name; only events that
            // carry a name are kept.
            at += sizeof(inotify_event) + event->len;
        }
    }
}

// Takes out the matching events and keeps the rest, so SettingsWrites and HistoryWrites each count
// only since their own last call. Calling one just to discard earlier events resets it.
int ProgramFixture::CountWrites(int watch, const char* name) {
    ReadEvents();
    int count = 0;
    std::vector<std::pair<int, std::string>> rest;
    for (auto& event : events) {
        if (event.first == watch && event.second == name)
            ++count;
        else
            rest.push_back(event);
    }
    events.swap(rest);
    return count;
}

int ProgramFixture::SettingsWrites() {
    return CountWrites(configWatch, "NUV.INI");
}

int ProgramFixture::HistoryWrites() {
    return CountWrites(homeWatch, "DEVO.HIS");
}

std::string ProgramFixture::ReadText(const std::string& path) const {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ProgramFixture::MarkerHeld() const {
    int fd = open(MarkerPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // flock locks belong to the open file description, so a shared try-lock fails while any other
    // open holds LOCK_EX, even one in this process. A missing file gives false.
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    return held;
}
