// How profile files are written and what is never written through: the replacement drops
// set-id bits and keeps owner and mode, a directory that refuses new files gets the file
// rewritten in place, leftovers of killed saves are swept, writers in other processes and
// threads lose no key, a writer that cannot get the lock gives up in bounded time, and a
// planted link or FIFO in the file's place is neither followed nor waited on.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"

namespace {

constexpr uid_t kOtherUser = 65534; // "nobody"
constexpr gid_t kOtherGroup = 65534;

class ProfileWritesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-writes-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        chmod(scratch.c_str(), 0755); // another user may need to reach the files below
        setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
        directory = scratch + "/quorvane";
        file = directory + "/NUV.INI";
        mkdir(directory.c_str(), 0700);
        alarm(60); // a reader blocked on a planted FIFO ends the test run instead of hanging
    }
    void TearDown() override {
        alarm(0);
        chmod(directory.c_str(), 0700);
        std::system(("rm -rf '" + scratch + "'").c_str());
    }

    static void PutAt(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string ContentsOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(directory.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static int Int(const char* key, int def = -99) {
        return GetPrivateProfileIntA("NUV", key, def, "NUV.INI");
    }
    static bool Write(const char* key, const char* value) {
        return WritePrivateProfileStringA("NUV", key, value, "NUV.INI") != 0;
    }

    // Runs `body` in a child process as user and group 65534 (when we are root; else as we
    // are) and returns its exit status.
    static int AsOtherUser(const std::function<int()>& body) {
        pid_t child = fork();
        if (child == 0) {
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0))
                _exit(100);
            _exit(body());
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
    }

    std::string scratch, directory, file;
};

TEST_F(ProfileWritesTest, AReplacedFileNeverKeepsSetIdOrStickyBitsButKeepsTheRest) {
    const struct {
        mode_t before;
        mode_t after;
    } table[] = {
        {04755, 0755}, {02755, 0755}, {06711, 0711}, {01644, 0644}, {0600, 0600}, {0664, 0664},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.before);
        PutAt(file, "[NUV]\nWait=30\n");
        ASSERT_EQ(chmod(file.c_str(), row.before), 0);
        ASSERT_TRUE(Write("Wait", "31"));
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.after);
        EXPECT_EQ(Int("Wait"), 31);
    }

    // Root saving another user's set-user-id file: the file stays that user's and loses the
    // bit (no root-owned set-user-id file appears).
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
    PutAt(file, "[NUV]\nWait=30\n");
    ASSERT_EQ(chown(file.c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(chmod(file.c_str(), 04755), 0);
    ASSERT_TRUE(Write("Wait", "32"));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, kOtherUser);
    EXPECT_EQ(st.st_gid, kOtherGroup);
}

TEST_F(ProfileWritesTest, ADirectoryThatRefusesNewFilesGetsAWritableFileRewrittenInPlace) {
    PutAt(file, "[NUV]\r\nWait=30\r\nMine=kept\r\n");
    PutAt(directory + "/other.ini", "[S]\nk=1\n");
    ASSERT_EQ(chmod((directory + "/other.ini").c_str(), 0444), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(directory.c_str(), kOtherUser, kOtherGroup), 0);
        ASSERT_EQ(chown(file.c_str(), kOtherUser, kOtherGroup), 0);
        ASSERT_EQ(chown((directory + "/other.ini").c_str(), kOtherUser, kOtherGroup), 0);
    }
    ASSERT_EQ(chmod(file.c_str(), 04644), 0);
    ASSERT_EQ(chmod(directory.c_str(), 0555), 0);
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);

    const std::string other = directory + "/other.ini";
    int status = AsOtherUser([&] {
        int failures = 0;
        if (!Write("Wait", "45")) failures |= 1;
        if (!Write("New", "1")) failures |= 2;
        // A file that is not writable either: the write fails and changes nothing.
        if (WritePrivateProfileStringA("S", "k", "2", other.c_str())) failures |= 4;
        return failures;
    });
    ASSERT_EQ(status, 0);
    struct stat after;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // the same file, written in place
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    EXPECT_EQ(ContentsOf(file), "[NUV]\r\nWait=45\r\nMine=kept\r\nNew=1\r\n");
    EXPECT_EQ(ContentsOf(other), "[S]\nk=1\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"NUV.INI", "other.ini"}));
}

TEST_F(ProfileWritesTest, LeftoversOfKilledSavesAreSweptAndALiveWritersFileIsKept) {
    // The id of a process that has ended.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(getpid());
    const std::string names[] = {
        "NUV.INI.tmp-" + dead + "-0badf00d",   // 0: writer gone: swept
        "NUV.INI.tmp-" + alive + "-1234abcd",  // 1: writer alive, holds its lock: kept
        "NUV.INI.tmp-" + alive + "-99999999",  // 2: id alive, unlocked, two hours old: swept
        "NUV.INI.tmp-" + alive + "-77777777",  // 3: id alive, unlocked, fresh: kept
        "OTHER.INI.tmp-" + dead + "-0badf00d", // 4: another file's: kept
        "NUV.INI.tmp-x-0badf00d",              // 5: not our pattern: kept
    };
    for (const std::string& name : names)
        PutAt(directory + "/" + name, "partial");
    int held = open((directory + "/" + names[1]).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    struct timespec old[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (directory + "/" + names[2]).c_str(), old, 0), 0);

    ASSERT_TRUE(Write("Wait", "30"));
    close(held);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"NUV.INI", "NUV.INI.lock", names[1], names[3],
                                                   names[5], names[4]}));
    EXPECT_EQ(Int("Wait"), 30);

    // A write that changes nothing sweeps too.
    PutAt(directory + "/" + names[0], "partial");
    ASSERT_TRUE(Write("Wait", "30"));
    struct stat st;
    EXPECT_NE(stat((directory + "/" + names[0]).c_str(), &st), 0);
}

TEST_F(ProfileWritesTest, WritersInOtherProcessesAndThreadsLoseNoKey) {
    // Each writer sets keys of its own, some one by one and some in batches; every write must
    // report success and every key be there at the end.
    constexpr int kProcesses = 4;
    constexpr int kThreads = 2;
    constexpr int kKeys = 24;
    auto writer = [](int id) {
        int failures = 0;
        if (id % 2 == 0) {
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "W" + std::to_string(id) + "K" + std::to_string(k);
                if (!Write(key.c_str(), std::to_string(id * 1000 + k).c_str())) ++failures;
            }
        } else {
            for (int k = 0; k < kKeys; k += 4) {
                ProfileFile batch("NUV.INI");
                for (int j = k; j < k + 4; ++j) {
                    std::string key = "W" + std::to_string(id) + "K" + std::to_string(j);
                    batch.WriteString("NUV", key.c_str(), std::to_string(id * 1000 + j).c_str());
                }
                if (!batch.Commit()) ++failures;
            }
        }
        return failures;
    };
    std::vector<pid_t> children;
    for (int id = 0; id < kProcesses; ++id) {
        pid_t child = fork();
        if (child == 0) _exit(std::min(writer(id), 100));
        children.push_back(child);
    }
    std::atomic<int> threadFailures{0};
    std::vector<std::thread> threads;
    for (int id = kProcesses; id < kProcesses + kThreads; ++id)
        threads.emplace_back([&, id] { threadFailures += writer(id); });
    for (std::thread& t : threads)
        t.join();
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << child;
    }
    EXPECT_EQ(threadFailures.load(), 0);
    ProfileFile result("NUV.INI");
    int missing = 0;
    for (int id = 0; id < kProcesses + kThreads; ++id)
        for (int k = 0; k < kKeys; ++k) {
            std::string key = "W" + std::to_string(id) + "K" + std::to_string(k);
            if (result.GetInt("NUV", key.c_str(), -1) != id * 1000 + k) ++missing;
        }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"NUV.INI", "NUV.INI.lock"}));
}

TEST_F(ProfileWritesTest, AWriterThatCannotGetTheLockGivesUpInBoundedTime) {
    PutAt(file, "[NUV]\nWait=30\n");
    ASSERT_TRUE(Write("Wait", "31")); // makes the lock file
    int held = open((file + ".lock").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Write("Wait", "32"));
    ProfileFile batch("NUV.INI");
    batch.WriteString("NUV", "Wait", "33");
    EXPECT_FALSE(batch.Commit());
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::seconds(9)); // two writers, five seconds each
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_EQ(ContentsOf(file), "[NUV]\nWait=31\n");
    close(held);
    EXPECT_TRUE(batch.Commit()); // the change is still there to be written
    EXPECT_EQ(Int("Wait"), 33);
}

TEST_F(ProfileWritesTest, OnlyALinkOfOursToAFileOfOursIsFollowed) {
    const std::string target = scratch + "/dotfiles-NUV.INI";
    PutAt(target, "[NUV]\nWait=45\n");
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
    EXPECT_EQ(Int("Wait"), 45);
    ASSERT_TRUE(Write("Wait", "46"));
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)); // the link stays; its file was replaced
    EXPECT_EQ(ContentsOf(target), "[NUV]\nWait=46\n");
    unlink(file.c_str());

    // Links and things in the file's place that must be neither read, nor written through,
    // nor waited on: each reads as the defaults and refuses a write.
    const std::string fifo = scratch + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Row {
        const char* what;
        std::function<bool()> plant; // false: cannot be planted here (not root)
        std::string untouched;       // a file that must keep "[NUV]\nWait=45\n"
    };
    const bool root = geteuid() == 0;
    const Row table[] = {
        {"link owned by another user",
         [&] {
             PutAt(target, "[NUV]\nWait=45\n");
             return symlink(target.c_str(), file.c_str()) == 0 && root &&
                    lchown(file.c_str(), kOtherUser, kOtherGroup) == 0;
         },
         target},
        {"link to another user's file",
         [&] {
             PutAt(target, "[NUV]\nWait=45\n");
             return symlink(target.c_str(), file.c_str()) == 0 && root &&
                    chown(target.c_str(), kOtherUser, kOtherGroup) == 0;
         },
         target},
        {"link that leads nowhere",
         [&] {
             unlink(target.c_str());
             return symlink(target.c_str(), file.c_str()) == 0;
         },
         ""},
        {"link to a FIFO", [&] { return symlink(fifo.c_str(), file.c_str()) == 0; }, ""},
        {"link to /dev/zero", [&] { return symlink("/dev/zero", file.c_str()) == 0; }, ""},
        {"FIFO", [&] { return mkfifo(file.c_str(), 0600) == 0; }, ""},
        {"directory", [&] { return mkdir(file.c_str(), 0700) == 0; }, ""},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        unlink(file.c_str());
        rmdir(file.c_str());
        unlink(target.c_str());
        if (!row.plant()) {
            std::printf("skipped (needs root): %s\n", row.what);
            continue;
        }
        struct stat planted;
        ASSERT_EQ(lstat(file.c_str(), &planted), 0);
        EXPECT_EQ(Int("Wait", 12), 12);
        char value[8];
        GetPrivateProfileStringA("NUV", "Wait", "dflt", value, sizeof value, "NUV.INI");
        EXPECT_STREQ(value, "dflt");
        ProfileFile profile("NUV.INI");
        EXPECT_FALSE(profile.Readable());
        EXPECT_FALSE(Write("Wait", "99"));
        profile.WriteString("NUV", "Wait", "98");
        EXPECT_FALSE(profile.Commit());
        ProfileFile writer("NUV.INI", false); // read only under the lock, and refused there
        writer.WriteString("NUV", "Wait", "97");
        EXPECT_FALSE(writer.Commit());
        struct stat after;
        ASSERT_EQ(lstat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, planted.st_ino);
        EXPECT_EQ(after.st_mode, planted.st_mode);
        struct stat st2;
        if (!row.untouched.empty()) {
            EXPECT_EQ(ContentsOf(row.untouched), "[NUV]\nWait=45\n");
        } else {
            EXPECT_NE(stat(target.c_str(), &st2), 0); // nothing created
        }
    }
}

} // namespace
