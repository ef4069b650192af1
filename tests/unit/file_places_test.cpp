// Where the program's files live, with real directories and environment variables: the data
// directory (QUORVANE_HOME; a writable build tree or unpacked copy; an installed copy or one the
// user may not write to sends the data to $XDG_STATE_HOME/quorvane/ or
// ~/.local/state/quorvane/, made 0700), the read-only files (QUORVANE_HOME, beside the program,
// then share/quorvane/), and a name too long for the buffer refused with a message instead of
// sending the files to the current directory. The program's own location can only be chosen by
// running a copy of this test binary from it: such a copy answers one probe (below) and exits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "clock/history.h"
#include "clock/module_directory.h"
#include "file_test_support.h"

namespace {

// The probe: a copy started with QUORVANE_PLACES_PROBE=<file> writes what start-up would find
// into <file> and exits before any test runs.
const bool ProbeAnswered = [] {
    const char* out = std::getenv("QUORVANE_PLACES_PROBE");
    if (out == nullptr) return false;
    char message[256];
    int filled = FillModuleDirectory(message, sizeof message);
    char sound[kModuleDirectorySize + 16];
    if (!ResourceFilePath("DEVO.WAV", sound, sizeof sound)) sound[0] = '\0';
    char setter[kModuleDirectorySize + 16];
    if (!ResourceFilePath("ZIZODI", setter, sizeof setter)) setter[0] = '\0';
    if (std::FILE* f = std::fopen(out, "w")) {
        std::fprintf(f, "fill %d\ndata %s\nsound %s\nsetter %s\nmessage %s\n", filled,
                     ModuleDirectory, sound, setter, message);
        std::fclose(f);
    }
    std::_Exit(0);
}();

using Answer = std::map<std::string, std::string>;

class FilePlacesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(scratch.Ok()); }

    // Copies this test binary to `directory` (made with its parents) as "quorvane".
    std::string InstallCopy(const std::string& directory) {
        std::filesystem::create_directories(directory);
        std::string program = directory + "/quorvane";
        std::filesystem::copy_file("/proc/self/exe", program,
                                   std::filesystem::copy_options::overwrite_existing);
        chmod(program.c_str(), 0755);
        return program;
    }

    // Runs `program` with exactly `environment` (and, when `asUid` is not -1, as that user),
    // and reads the probe's answer.
    Answer Probe(const std::string& program, std::vector<std::string> environment, int asUid = -1) {
        const std::string out = scratch / ("answer-" + std::to_string(++probes));
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd >= 0) {
            fchmod(fd, 0666);
            close(fd);
        }
        environment.push_back("QUORVANE_PLACES_PROBE=" + out);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t child = fork();
        if (child == 0) {
            if (asUid != -1 && (setgid(asUid) != 0 || setuid(asUid) != 0)) _exit(3);
            execve(program.c_str(), argv, envp.data());
            _exit(4);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe status " << status;
        Answer answer;
        std::istringstream lines(FileText(out));
        for (std::string line; std::getline(lines, line);) {
            std::size_t space = line.find(' ');
            answer[line.substr(0, space)] =
                space == std::string::npos ? "" : line.substr(space + 1);
        }
        return answer;
    }

    static mode_t ModeOf(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
    }

    ScratchDirectory scratch{"places"};
    int probes = 0;
};

TEST_F(FilePlacesTest, TheDataDirectoryIsChosenInOrder) {
    const std::string copy = InstallCopy(scratch / "unpacked");
    const std::string installed = InstallCopy(scratch / "prefix/bin");
    std::filesystem::create_directories(scratch / "prefix/share/quorvane");
    const std::string state = scratch / "state";
    const std::string home = scratch / "home";
    std::filesystem::create_directories(home);

    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> environment;
        std::string data; // what ModuleDirectory becomes
        bool created;     // made by start-up, 0700
    } cases[] = {
        {"QUORVANE_HOME first",
         installed,
         {"QUORVANE_HOME=" + (scratch / "mine"), "XDG_STATE_HOME=" + state, "HOME=" + home},
         scratch / "mine/",
         false},
        {"a writable unpacked copy keeps its data beside it",
         copy,
         {"XDG_STATE_HOME=" + state, "HOME=" + home},
         scratch / "unpacked/",
         false},
        {"an installed copy uses XDG_STATE_HOME",
         installed,
         {"XDG_STATE_HOME=" + state, "HOME=" + home},
         state + "/quorvane/",
         true},
        {"a relative XDG_STATE_HOME is ignored for HOME's",
         installed,
         {"XDG_STATE_HOME=relative/state", "HOME=" + home},
         home + "/.local/state/quorvane/",
         true},
        {"without XDG_STATE_HOME, HOME's",
         installed,
         {"HOME=" + home},
         home + "/.local/state/quorvane/",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(state);
        std::filesystem::remove_all(home + "/.local");
        Answer answer = Probe(c.program, c.environment);
        EXPECT_EQ(answer["fill"], "1") << answer["message"];
        EXPECT_EQ(answer["data"], c.data);
        if (c.created) {
            EXPECT_EQ(ModeOf(c.data), 0700u);
        }
    }
    // Nowhere to put the data at all.
    Answer answer = Probe(installed, {});
    EXPECT_EQ(answer["fill"], "0");
    EXPECT_EQ(answer["data"], "");
    EXPECT_NE(answer["message"].find("QUORVANE_HOME"), std::string::npos) << answer["message"];
}

TEST_F(FilePlacesTest, AProgramDirectoryTheUserMayNotWriteToKeepsNoData) {
    // The measured case: a root-owned directory 0755, the program run by user 65534. As
    // another user the directory is made read-only instead.
    const std::string program = InstallCopy(scratch / "readonly");
    const std::string state = scratch / "state";
    std::filesystem::create_directories(state);
    int asUid = -1;
    if (geteuid() == 0) {
        asUid = 65534;
        chmod(scratch.Path().c_str(), 0755);
        chmod((scratch / "readonly").c_str(), 0755);
        ASSERT_EQ(chown(state.c_str(), 65534, 65534), 0);
    } else {
        chmod((scratch / "readonly").c_str(), 0555);
    }
    Answer answer = Probe(program, {"XDG_STATE_HOME=" + state}, asUid);
    EXPECT_EQ(answer["fill"], "1") << answer["message"];
    EXPECT_EQ(answer["data"], state + "/quorvane/");
    EXPECT_EQ(ModeOf(state + "/quorvane"), 0700u);
    chmod((scratch / "readonly").c_str(), 0755);
}

TEST_F(FilePlacesTest, ReadOnlyFilesAreFoundBesideTheProgramThenInShareThenInLib) {
    const std::string program = InstallCopy(scratch / "prefix/bin");
    const std::string share = scratch / "prefix/share/quorvane";
    std::filesystem::create_directories(share);
    const std::string mine = scratch / "mine";
    std::filesystem::create_directories(mine);
    const std::vector<std::string> env = {"HOME=" + (scratch / "home")};
    const std::vector<std::string> envMine = {"HOME=" + (scratch / "home"),
                                              "QUORVANE_HOME=" + mine};

    // None anywhere: beside the program (where opening it then finds nothing).
    EXPECT_EQ(Probe(program, env)["sound"], scratch / "prefix/bin/DEVO.WAV");
    PutFile(share + "/DEVO.WAV", "RIFF");
    EXPECT_EQ(Probe(program, env)["sound"], share + "/DEVO.WAV");
    PutFile(scratch / "prefix/bin/DEVO.WAV", "RIFF");
    EXPECT_EQ(Probe(program, env)["sound"], scratch / "prefix/bin/DEVO.WAV");
    EXPECT_EQ(Probe(program, envMine)["sound"], scratch / "prefix/bin/DEVO.WAV");
    PutFile(mine + "/DEVO.WAV", "RIFF");
    EXPECT_EQ(Probe(program, envMine)["sound"], mine + "/DEVO.WAV");

    // The installation's own programs (ZIZODI) are found in lib/quorvane/ too, after share/.
    const std::string lib = scratch / "prefix/lib/quorvane";
    std::filesystem::create_directories(lib);
    PutFile(lib + "/ZIZODI", "#!");
    EXPECT_EQ(Probe(program, env)["setter"], lib + "/ZIZODI");
    PutFile(share + "/ZIZODI", "#!");
    EXPECT_EQ(Probe(program, env)["setter"], share + "/ZIZODI");
}

TEST_F(FilePlacesTest, ADirectoryNameTooLongIsRefusedNotReplacedByTheCurrentOne) {
    // QUORVANE_HOME of 497 characters fits with its '/'; of 498 or 499 it does not.
    const std::string base = scratch.Path() + "/";
    const struct {
        std::size_t length;
        bool fits;
    } cases[] = {{497, true}, {498, false}, {499, false}};
    ScratchDirectory here("cwd");
    ASSERT_TRUE(here.Ok());
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(here.Path().c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string name = base + std::string(c.length - base.size(), 'd');
        ASSERT_EQ(name.size(), c.length);
        ScopedEnv env("QUORVANE_HOME", name.c_str());
        std::snprintf(ModuleDirectory, kModuleDirectorySize, "%s", "/somewhere/else/");
        char message[256] = "untouched";
        int filled = FillModuleDirectory(message, sizeof message);
        if (c.fits) {
            EXPECT_EQ(filled, 1);
            EXPECT_EQ(std::string(ModuleDirectory), name + "/");
            EXPECT_STREQ(message, "");
            continue;
        }
        EXPECT_EQ(filled, 0);
        EXPECT_STREQ(ModuleDirectory, "");
        EXPECT_NE(std::strstr(message, "too long"), nullptr) << message;
        EXPECT_NE(std::strstr(message, std::to_string(c.length).c_str()), nullptr) << message;
        // Whatever runs on regardless writes nothing into the current directory.
        History.logLinePending = 1;
        EXPECT_EQ(SaveHistoryAndLog(), kSaveHistoryFailed);
        char path[kModuleDirectorySize + 16];
        EXPECT_EQ(ModuleFilePath("DEVO.LOG", path, sizeof path), 0);
        EXPECT_TRUE(std::filesystem::is_empty(here.Path()));
    }
    ASSERT_EQ(chdir(previous), 0);
    ModuleDirectory[0] = '\0';
    History.logLinePending = 0;
}

} // namespace
