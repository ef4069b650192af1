// The bounded host lookup of the TCP link: the resolver is asked on a detached helper thread;
// the caller waits for the answer until its deadline. The job (names, answer) is shared between
// the two and freed by whichever lets go of it last, so a late answer is freed by the helper.
#include "platform/posix/host_lookup.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

#include <atomic>

namespace {

std::atomic<HostLookupFunction> Lookup{nullptr}; // nullptr: getaddrinfo
std::atomic<int> Running{0};                     // helper threads not finished

// One lookup: what to look up and, once the resolver answered, the answer.
struct LookupJob {
    LookupJob() = default;
    LookupJob(const LookupJob&) = delete;
    LookupJob& operator=(const LookupJob&) = delete;
    ~LookupJob() {
        if (found != nullptr) freeaddrinfo(found); // an answer nobody took
    }

    std::string host;            // the name, without brackets
    std::string port;            // the port number or service name
    std::mutex lock;             // guards answered, status and found
    std::condition_variable cue; // signalled when the answer is in
    bool answered = false;       // the resolver has returned
    int status = 0;              // its result, 0 on success
    addrinfo* found = nullptr;   // its addresses, until the caller takes them
};

void RunLookup(std::shared_ptr<LookupJob> job, HostLookupFunction function) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int status = function(job->host.c_str(), job->port.c_str(), &hints, &found);
    {
        std::lock_guard<std::mutex> hold(job->lock);
        job->answered = true;
        job->status = status;
        job->found = found;
        job->cue.notify_all();
    }
    job.reset(); // the last owner frees an answer the caller no longer waits for
    Running.fetch_sub(1);
}

} // namespace

int LookUpHost(const std::string& host, const std::string& port,
               std::chrono::steady_clock::time_point deadline, addrinfo** found) {
    *found = nullptr;
    auto job = std::make_shared<LookupJob>();
    job->host = host;
    job->port = port;
    HostLookupFunction function = Lookup.load();
    if (function == nullptr) function = getaddrinfo;
    // The helper takes no signals: they stay with the program's own threads.
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    Running.fetch_add(1);
    bool started = true;
    try {
        std::thread(RunLookup, job, function).detach();
    } catch (const std::system_error&) {
        Running.fetch_sub(1);
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    if (!started) return EAGAIN;

    std::unique_lock<std::mutex> hold(job->lock);
    if (!job->cue.wait_until(hold, deadline, [&job] { return job->answered; })) return ETIMEDOUT;
    if (job->status != 0 || job->found == nullptr) return ENOENT;
    *found = job->found;
    job->found = nullptr; // the caller's now
    return 0;
}

void SetHostLookupFunction(HostLookupFunction function) {
    Lookup.store(function);
}

int HostLookupsRunning() {
    return Running.load();
}
