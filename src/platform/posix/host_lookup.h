// The host lookup of the TCP link, bounded in time. The resolver may take as long as it likes
// (a silent name server holds getaddrinfo for tens of seconds); the caller waits only until its
// deadline. The lookup runs on a detached helper thread that owns its answer: an answer that
// comes in after the caller gave up is freed there and touches nothing of the caller's.
#pragma once

#include <chrono>
#include <string>

struct addrinfo;

// Looks up `host` and `port` for a stream connection, waiting at most until `deadline`.
// 0 with *found set (give it back with freeaddrinfo) when it has addresses; otherwise an errno
// value: ENOENT when the name or port has none, ETIMEDOUT when the resolver did not answer in
// time, EAGAIN when no helper thread could be started.
int LookUpHost(const std::string& host, const std::string& port,
               std::chrono::steady_clock::time_point deadline, addrinfo** found);

// The function that asks the resolver: getaddrinfo, or a stand-in a test puts there (nullptr
// restores getaddrinfo). A lookup already running keeps the function it started with.
using HostLookupFunction = int (*)(const char* host, const char* service, const addrinfo* hints,
                                   addrinfo** result);
void SetHostLookupFunction(HostLookupFunction function);

// Lookups whose helper thread has not finished yet, given up on or not. 0 means every late
// answer has been freed.
int HostLookupsRunning();
