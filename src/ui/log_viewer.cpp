// The two log commands' viewer: the log handed to the desktop's opener, else to the desktop's
// program for text documents, else shown in the plain read-only viewer window. Every program
// is started with an argument list (never through a shell), so a path with blanks or quotes
// reaches it as one argument. Whether the log is there is decided at once on the window thread;
// the helper programs are started and waited for on a thread of their own (the waits take up
// to 10 s, which would stop the clock face and the engine's ticks), which hands the plain
// viewer, or the message that nothing could show the log, back to the window thread.
#include "ui/log_viewer.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "clock/module_directory.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/main_window.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/window.h"
#include "ui/desktop_entry.h"

namespace {

constexpr DWORD kOpenerWaitMs = 5000;        // how long xdg-open may take to hand the file on
constexpr DWORD kQueryWaitMs = 5000;         // how long xdg-mime may take to answer
constexpr std::size_t kLargestEntry = 65536; // a desktop entry larger than this is not read
constexpr std::size_t kPathSize = 4096;

// The document whose presence among the program's files lets the text-document program be
// looked for.
constexpr const char* kTextDocument = "DEVO351.TXT";

// Whether `path` is a regular file that can be read.
bool Readable(const char* path) {
    char probe[1];
    return ReadFileStart(path, probe, sizeof probe, nullptr) != 0;
}

// The file of the program `name` of an Exec line, its links resolved: an absolute path as it
// stands, a bare name from PATH; "" for anything else (a relative path is never run).
std::string ProgramPath(const std::string& name) {
    char found[kPathSize];
    return SearchPathA(name.c_str(), found, sizeof found) != 0 ? std::string(found) : "";
}

// The desktop id of the program for text documents, or "".
std::string TextDocumentHandler() {
    char program[kPathSize];
    if (SearchPathA("xdg-mime", program, sizeof program) == 0) return "";
    const char* const argv[] = {"xdg-mime", "query", "default", "text/plain", nullptr};
    char answer[512];
    DWORD exitCode = 1;
    if (RunForOutput(program, argv, kQueryWaitMs, answer, sizeof answer, &exitCode) !=
            WAIT_OBJECT_0 ||
        exitCode != 0)
        return "";
    // The first line is the id; xdg-mime may name several, separated by ';'.
    std::string id(answer);
    const std::size_t end = id.find_first_of(";\n");
    if (end != std::string::npos) id.erase(end);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\r' || id.back() == '\t'))
        id.pop_back();
    return id;
}

// The desktop entry of `id`: the first file of the applications directories that holds it
// (a user's own entry hides the system's). False when there is none.
bool FindDesktopEntry(const std::string& id, DesktopEntry* entry) {
    std::vector<char> text(kLargestEntry);
    for (const std::string& directory : GetApplicationDirectories()) {
        for (const std::string& candidate : DesktopFileCandidates(directory, id)) {
            std::size_t count = 0;
            if (!ReadFileStart(candidate.c_str(), text.data(), text.size(), &count)) continue;
            return ReadDesktopEntry(std::string_view(text.data(), count), entry);
        }
    }
    return false;
}

// Starts `argv` (its first element names the program) and lets it run on by itself.
bool StartDetached(const std::vector<std::string>& argv) {
    const std::string program = ProgramPath(argv[0]);
    if (program.empty()) return false;
    std::vector<const char*> pointers;
    for (const std::string& argument : argv)
        pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
    HPROCESS process = CreateProcessA(program.c_str(), pointers.data());
    if (process == nullptr) return false;
    CloseHandle(process);
    return true;
}

// The log commands on their way: the helper threads still running.
struct LogCommandGlobals {
    std::mutex lock;               // guards pending
    std::set<std::string> pending; // the logs whose helper thread runs (window thread adds)
    std::atomic<int> running{0};   // helper threads not finished
};
// Never destroyed: a helper thread may still be waiting for xdg-open when the program ends.
LogCommandGlobals& LogCommands = *new LogCommandGlobals;

// The plain viewer, on the window thread, or the message that nothing could show the log.
void ShowInViewer(HWND window, const std::string& path, const std::string& title) {
    if (!ShowTextFile(path.c_str(), title.c_str()))
        MessageBoxA(window, "Log file cannot open.", "Quorvane", MB_ICONHAND);
}

// The helper thread of one log command: the desktop's programs, waited for here; else the plain
// viewer, handed to the window thread.
void HelpOut(HWND window, std::string path, std::string title) {
    if (!HandToDesktop(path.c_str()))
        PostWindowTask(window, [window, path, title] { ShowInViewer(window, path, title); });
    {
        std::lock_guard<std::mutex> hold(LogCommands.lock);
        LogCommands.pending.erase(title);
    }
    LogCommands.running.fetch_sub(1);
}

} // namespace

int HandToDesktop(const char* path) {
    // The desktop's opener, as for a double click on the file.
    if (OpenWithDesktopOpener(path)) return 1;
    // The program for text documents, when the program's text document is there.
    char document[kModuleDirectorySize + 32];
    return ResourceFilePath(kTextDocument, document, sizeof document) && Readable(document) &&
                   OpenWithTextEditor(path)
               ? 1
               : 0;
}

int LogCommandsRunning() {
    return LogCommands.running.load();
}

int OpenWithDesktopOpener(const char* path) {
    char opener[kPathSize];
    if (SearchPathA("xdg-open", opener, sizeof opener) == 0) return 0;
    const char* const argv[] = {"xdg-open", path, nullptr};
    HPROCESS process = CreateProcessA(opener, argv);
    if (process == nullptr) return 0;
    // Its status says whether it found a program for the file; one still busy after the wait
    // is taken as having started it.
    const DWORD waited = WaitForProcess(process, kOpenerWaitMs);
    DWORD exitCode = 1;
    GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    return waited == WAIT_TIMEOUT || (waited == WAIT_OBJECT_0 && exitCode == 0) ? 1 : 0;
}

int OpenWithTextEditor(const char* path) {
    const std::string id = TextDocumentHandler();
    if (id.empty()) return 0;
    DesktopEntry entry;
    // A program that needs a terminal would get none; a hidden entry counts as deleted.
    if (!FindDesktopEntry(id, &entry) || entry.hidden || entry.terminal) return 0;
    std::vector<std::string> argv;
    if (!ExpandExecLine(entry.exec, path, &argv)) return 0;
    return StartDetached(argv) ? 1 : 0;
}

int OpenLogFile(const char* bareName) {
    // A relative data directory (QUORVANE_HOME=-x) gets "./" first, so that no program can
    // take the path for one of its options.
    char path[kModuleDirectorySize + 32] = "./";
    char* name = path + 2;
    // 1. Only a regular file that can be read counts as there.
    if (!ModuleFilePath(bareName, name, sizeof path - 2) || !Readable(name)) return 1;
    if (name[0] == '/') std::memmove(path, name, std::strlen(name) + 1);
    // The box, when it comes, belongs to the main window (the layer's owner for a box of none).
    const HWND window = nullptr;
    // 2. and 3. on a helper thread; a second command for the same log while it runs adds
    // nothing (the first shows it).
    {
        std::lock_guard<std::mutex> hold(LogCommands.lock);
        if (!LogCommands.pending.insert(bareName).second) return 0;
    }
    LogCommands.running.fetch_add(1);
    try {
        std::thread(HelpOut, window, std::string(path), std::string(bareName)).detach();
        return 0;
    } catch (const std::system_error&) {
        // No thread for the helpers: the plain viewer at once.
        LogCommands.running.fetch_sub(1);
        std::lock_guard<std::mutex> hold(LogCommands.lock);
        LogCommands.pending.erase(bareName);
    }
    // 4. The plain viewer.
    return ShowTextFile(path, bareName) ? 0 : 2;
}
