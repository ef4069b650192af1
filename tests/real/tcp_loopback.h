// The loopback address for the TCP link's tests: a listener on it, and host lookups put in
// with SetHostLookupFunction, one that answers with it at once and one that says nothing until
// the test lets it.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

// A TCP socket (with the socket() `flags`, as SOCK_NONBLOCK) listening on the IPv4 loopback
// address at a port the kernel chose; its descriptor with the port in `port`, or -1.
inline int LoopbackListener(int flags, unsigned short* port) {
    const int listener = socket(AF_INET, SOCK_STREAM | flags, 0);
    if (listener < 0) return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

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
