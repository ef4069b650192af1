// Helpers for tests that plant files where the program keeps its own: a scratch directory made
// with mkdtemp, an environment variable set (or unset) for one scope, and running a step under
// a deadline so that a step that blocks fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

// A fresh directory under the temporary directory, removed with everything in it at the end.
class ScratchDirectory {
  public:
    explicit ScratchDirectory(const char* tag = "files") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string("quorvane-") + tag + "-XXXXXX"))
                .string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDirectory() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    bool Ok() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Sets (value not null) or unsets (null) an environment variable, and puts it back as it was.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void PutFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs `step` on a thread of its own and waits at most `limit` for it. A step still running
// then fails the test; `release` (for instance opening the other end of a FIFO the step is
// stuck on) is called so the thread can end and the test binary does not hang. Returns true
// when the step finished in time.
inline bool FinishesWithin(std::chrono::milliseconds limit, const std::function<void()>& step,
                           const std::function<void()>& release) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        step();
        done.set_value();
    });
    bool inTime = finished.wait_for(limit) == std::future_status::ready;
    if (!inTime) {
        ADD_FAILURE() << "the step was still blocked after " << limit.count() << " ms";
        while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            release();
    }
    worker.join();
    return inTime;
}

// Opens both ends of the FIFO at `path` for a moment, so an open() blocked on it returns.
inline void ReleaseFifo(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(fd);
    }
}
