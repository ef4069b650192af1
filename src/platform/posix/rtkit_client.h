// The one D-Bus call the platform layer makes to RealtimeKit: MakeThreadRealtime(thread,
// priority) on the system bus, spoken over the bus's unix socket by hand (authentication,
// Hello, the call, its answer), every step bounded by one deadline, so a bus or a service that
// never answers costs the asking thread that long and no more.
#pragma once

#include <cstdint>
#include <string>

namespace rtkit {

// The system bus's address: DBUS_SYSTEM_BUS_ADDRESS when set, else the usual socket.
std::string SystemBusAddress();

// Asks org.freedesktop.RealtimeKit1 on the bus at `address` (a "unix:path=" or
// "unix:abstract=" address) to give thread `tid` of this process the real-time `priority`.
// Returns "" when it answered yes, else why not ("no system bus", "no answer", the service's
// error name). Waits at most `timeoutMs` in all.
std::string MakeThreadRealtime(const std::string& address, std::uint64_t tid,
                               std::uint32_t priority, int timeoutMs);

} // namespace rtkit
