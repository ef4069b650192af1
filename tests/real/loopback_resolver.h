// Host lookups for the TCP link's tests, put in with SetHostLookupFunction: one that answers
// with the loopback address at once, and one that says nothing until the test lets it.
#pragma once

#include <netdb.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

// Any host is the IPv4 loopback address; the service as asked.
inline int LoopbackLookup(const char*, const char* service, const addrinfo* hints,
                          addrinfo** result) {
    addrinfo numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST | AI_NUMERICSERV;
    return getaddrinfo("127.0.0.1", service, &numeric, result);
}

// A resolver that says nothing until the test lets it; then it answers with the loopback
// address, late.
struct SilentResolver {
    static inline std::mutex lock;
    static inline std::condition_variable cue;
    static inline bool released = false;
    static inline std::atomic<int> asked{0};

    static int Lookup(const char* host, const char* service, const addrinfo* hints,
                      addrinfo** result) {
        asked.fetch_add(1);
        {
            std::unique_lock<std::mutex> hold(lock);
            cue.wait(hold, [] { return released; });
        }
        return LoopbackLookup(host, service, hints, result);
    }
    static void Release() {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        cue.notify_all();
    }
};
