// The line between the program and the modem: a pseudo-terminal or one TCP client at a time.
// The far end "up" stands for the program holding the port open (DTR high); its close or
// disconnect is a dropped DTR.
#pragma once

#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/types.h>

namespace sim {

class Transport {
  public:
    ~Transport();
    bool OpenPty(std::string& error);
    bool OpenTcp(int port, std::string& error);
    std::string Describe() const; // "PTY /dev/pts/N" or "TCP 127.0.0.1:PORT"

    // Descriptors for the next poll (at most 2); wantWrite when output waits for room.
    int PreparePoll(pollfd* fds, bool wantWrite) const;
    // Longest sleep allowed before Handle must run again (the pty's reopen check), or -1.
    int64_t MaxSleepNs() const;

    struct Events {
        std::string data;  // bytes received
        bool up = false;   // the program opened the line
        bool down = false; // the program closed it
    };
    void Handle(const pollfd* fds, int count, Events& events);

    bool Connected() const { return connected_; }
    // Bytes written (0 when the line has no room now), -1 when the line is gone.
    ssize_t Write(const char* bytes, size_t count);

  private:
    void Drop(Events& events);

    bool tcp_ = false;
    int master_ = -1; // pty master
    std::string slavePath_;
    int listener_ = -1; // TCP listening socket
    int client_ = -1;   // TCP client
    int port_ = 0;
    bool connected_ = false;
};

} // namespace sim
