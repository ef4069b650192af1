// A minimal D-Bus client for one call to RealtimeKit: it connects to the bus's unix socket,
// authenticates as this user (EXTERNAL), says Hello, calls MakeThreadRealtime and reads messages
// until the call's answer. Everything runs against one deadline on a non-blocking socket.
#include "platform/posix/rtkit_client.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace rtkit {
namespace {

// The address SystemBusAddress falls back to when DBUS_SYSTEM_BUS_ADDRESS is unset or empty.
constexpr const char* kDefaultSystemBus = "unix:path=/run/dbus/system_bus_socket";
// ReadMessage checks the body length and the header-field length against this separately (1048576
// bytes each), so a message it accepts can reach about twice this before the deadline stops Fill.
constexpr std::size_t kLongestMessage = 1 << 20; // a bigger answer is no bus talking to us

// Message types and header fields of the wire protocol.
constexpr std::uint8_t kMethodCall = 1;
// AwaitAnswer compares a reply's type byte against these two to tell success from failure.
constexpr std::uint8_t kMethodReturn = 2;
constexpr std::uint8_t kError = 3;
constexpr std::uint8_t kFieldPath = 1;
constexpr std::uint8_t kFieldInterface = 2;
constexpr std::uint8_t kFieldMember = 3;
constexpr std::uint8_t kFieldErrorName = 4;
constexpr std::uint8_t kFieldReplySerial = 5;
constexpr std::uint8_t kFieldDestination = 6;
constexpr std::uint8_t kFieldSignature = 8;

// Milliseconds on the monotonic clock, so a wall-clock change cannot move the deadline; tv_sec 5
// and tv_nsec 250000000 give 5250.
long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The socket and the deadline of the whole exchange.
struct Connection {
    // Stays -1 until Connect opens the socket; the destructor closes it on every return path of
    // MakeThreadRealtime.
    int fd = -1;
    // Set once in MakeThreadRealtime; connect, authentication, Hello and the RealtimeKit call all
    // share this one deadline.
    long long deadlineMs = 0;
    std::vector<std::uint8_t> pending; // bytes read and not yet taken

    ~Connection() {
        if (fd >= 0) close(fd);
    }

    // Waits for `events` until the deadline; false when it passed.
    bool Wait(short events) const {
        for (;;) {
            // The time left is recomputed on each pass, so retrying after EINTR never stretches
            // the wait past the deadline.
            long long left = deadlineMs - NowMs();
            if (left <= 0) return false;
            pollfd watched{fd, events, 0};
            int ready = poll(&watched, 1, static_cast<int>(left));
            if (ready > 0) return true;
            // A timeout (ready == 0) loops back and then fails on the recomputed time left.
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    bool Send(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            // MSG_NOSIGNAL makes a closed peer fail the send with an error instead of raising
            // SIGPIPE in the process; a return of 0 with bytes still to send falls to the final
            // branch and fails.
            ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
            if (sent > 0) {
                data += sent;
                size -= static_cast<std::size_t>(sent);
            } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!Wait(POLLOUT)) return false;
            } else {
                return false;
            }
        }
        return true;
    }

    // Reads more bytes into `pending`; false at the deadline, end or error. The deadline is
    // looked at before every read, so a bus whose bytes never stop coming cannot hold it.
    bool Fill() {
        // Returns after the first chunk that arrives, so callers loop until pending holds what
        // they need.
        std::uint8_t chunk[4096];
        for (;;) {
            if (deadlineMs - NowMs() <= 0) return false;
            ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got > 0) {
                pending.insert(pending.end(), chunk, chunk + got);
                return true;
            }
            if (got == 0) return false;
            if (errno != EAGAIN && errno != EINTR) return false;
            if (!Wait(POLLIN)) return false;
        }
    }

    // One line of the authentication dialogue, without its CR LF.
    bool ReadLine(std::string& line) {
        for (;;) {
            // Rescans pending from the start after each Fill, and leaves any bytes after the CR LF
            // in pending for later reads.
            for (std::size_t i = 0; i + 1 < pending.size(); ++i) {
                if (pending[i] == '\r' && pending[i + 1] == '\n') {
                    line.assign(pending.begin(), pending.begin() + static_cast<long>(i));
                    pending.erase(pending.begin(), pending.begin() + static_cast<long>(i) + 2);
                    return true;
                }
            }
            // More than 4096 bytes without a CR LF is not taken as an authentication line.
            if (pending.size() > 4096 || !Fill()) return false;
        }
    }
};

// Only the first entry of a ';' list is tried. For "unix:path=/a,guid=x;tcp:host=h" the entry is
// "unix:path=/a,guid=x", which gives path "/a". A later path= or abstract= key overrides an
// earlier one.
bool Connect(Connection& connection, const std::string& address) {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    socklen_t length = 0;
    // The first unix address of a list; only its path or abstract name counts.
    std::string entry = address.substr(0, address.find(';'));
    if (entry.rfind("unix:", 0) != 0) return false;
    std::string path;
    bool abstract = false;
    std::string keys = entry.substr(5);
    std::size_t at = 0;
    while (at <= keys.size()) {
        std::size_t end = keys.find(',', at);
        if (end == std::string::npos) end = keys.size();
        std::string pair = keys.substr(at, end - at);
        if (pair.rfind("path=", 0) == 0) path = pair.substr(5);
        if (pair.rfind("abstract=", 0) == 0) {
            path = pair.substr(9);
            abstract = true;
        }
        at = end + 1;
    }
    // One byte of sun_path must stay free, either for the trailing NUL or for the leading NUL of
    // an abstract name.
    if (path.empty() || path.size() + 1 >= sizeof where.sun_path) return false;
    // An abstract name starts after a NUL at sun_path[0] and its length counts no trailing NUL.
    // Path "/a" gives a length of offsetof + 3; abstract "x" gives offsetof + 2.
    std::size_t offset = abstract ? 1 : 0;
    std::memcpy(where.sun_path + offset, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() +
                                    (abstract ? 0 : 1));
    connection.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (connection.fd < 0) return false;
    if (connect(connection.fd, reinterpret_cast<sockaddr*>(&where), length) == 0) return true;
    // On a non-blocking socket the connect may still be in progress: wait until it is writable,
    // then SO_ERROR tells whether it succeeded.
    if (errno != EINPROGRESS && errno != EAGAIN) return false;
    if (!connection.Wait(POLLOUT)) return false;
    int failure = 0;
    socklen_t size = sizeof failure;
    return getsockopt(connection.fd, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0;
}

// Builds a message in the little-endian wire format.
struct Writer {
    // Alignment is counted from the start of this buffer, so each message or body must be built in
    // a Writer of its own.
    std::vector<std::uint8_t> bytes;

    void Align(std::size_t to) {
        while (bytes.size() % to != 0)
            bytes.push_back(0);
    }
    void U8(std::uint8_t value) { bytes.push_back(value); }
    void U32(std::uint32_t value) {
        Align(4);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void U64(std::uint64_t value) {
        Align(8);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    // A 32-bit length that excludes the NUL, then the text and a NUL. "Hello" becomes 05 00 00 00,
    // the five letters and 00, which is ten bytes.
    void String(const std::string& text) {
        U32(static_cast<std::uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    // A signature carries a one-byte length instead of a 32-bit one.
    void Signature(const std::string& text) {
        U8(static_cast<std::uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    // Each header field starts on an 8-byte boundary as a code byte, a one-type signature and its
    // value. The path field at offset 16 puts the code at 16, "\1o\0" at 17–19 and the string
    // length at 20.
    void StringField(std::uint8_t code, char type, const std::string& text) {
        Align(8);
        U8(code);
        Signature(std::string(1, type));
        if (type == 'g')
            Signature(text);
        else
            String(text);
    }
};

std::vector<std::uint8_t> MethodCall(std::uint32_t serial, const char* destination,
                                     const char* path, const char* interface, const char* member,
                                     const std::string& signature,
                                     const std::vector<std::uint8_t>& body) {
    Writer message;
    // 'l' marks the message little-endian, matching Writer. It is followed by the type, a flags
    // byte of 0 and protocol version 1.
    message.U8('l');
    message.U8(kMethodCall);
    message.U8(0);
    message.U8(1);
    message.U32(static_cast<std::uint32_t>(body.size()));
    message.U32(serial);
    // The zero placeholder sits at offset 12 and is patched once the fields are written, since
    // their length is not known before.
    message.U32(0); // the fields' length, filled in below
    std::size_t fieldsStart = message.bytes.size();
    message.StringField(kFieldPath, 'o', path);
    message.StringField(kFieldInterface, 's', interface);
    message.StringField(kFieldMember, 's', member);
    message.StringField(kFieldDestination, 's', destination);
    // A call without a body, such as Hello, carries no signature field.
    if (!signature.empty()) message.StringField(kFieldSignature, 'g', signature);
    // The patched length excludes the padding that Align(8) adds before the body.
    std::uint32_t fieldsLength = static_cast<std::uint32_t>(message.bytes.size() - fieldsStart);
    for (int i = 0; i < 4; ++i)
        message.bytes[12 + i] = static_cast<std::uint8_t>(fieldsLength >> (8 * i));
    message.Align(8);
    message.bytes.insert(message.bytes.end(), body.begin(), body.end());
    return message.bytes;
}

// What the client needs of a received message.
struct Received {
    std::uint8_t type = 0;
    std::uint32_t replySerial = 0;
    std::string errorName;
};

// The caller must ensure at + 4 does not exceed the buffer size; `little` chooses the byte order.
std::uint32_t ReadU32(const std::vector<std::uint8_t>& bytes, std::size_t at, bool little) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t byte = bytes[at + static_cast<std::size_t>(i)];
        value |= little ? byte << (8 * i) : byte << (8 * (3 - i));
    }
    return value;
}

// Takes one whole message from the connection; false at the deadline or on garbage.
bool ReadMessage(Connection& connection, Received& message) {
    // The 16 fixed header bytes hold the endian flag, type, lengths and serial, and are needed
    // before the full size is known.
    while (connection.pending.size() < 16)
        if (!connection.Fill()) return false;
    const auto& bytes = connection.pending;
    bool little = bytes[0] == 'l';
    if (!little && bytes[0] != 'B') return false;
    std::uint32_t bodyLength = ReadU32(bytes, 4, little);
    std::uint32_t fieldsLength = ReadU32(bytes, 12, little);
    if (bodyLength > kLongestMessage || fieldsLength > kLongestMessage) return false;
    std::size_t fieldsEnd = 16 + fieldsLength;
    // The fields are padded to 8 before the body. A fieldsLength of 110 ends the fields at 126,
    // the body then starts at 128, and an 8-byte body gives a total of 136.
    std::size_t total = ((fieldsEnd + 7) / 8) * 8 + bodyLength;
    while (connection.pending.size() < total)
        if (!connection.Fill()) return false;
    // Resets the result so a field from an earlier message cannot carry over.
    message = Received{};
    message.type = bytes[1];
    std::size_t at = 16;
    while (at < fieldsEnd) {
        at = ((at + 7) / 8) * 8;
        // Fewer than three bytes left means only padding remains.
        if (at + 3 > fieldsEnd) break;
        std::uint8_t code = bytes[at];
        std::uint8_t signatureLength = bytes[at + 1];
        // Only single-type field signatures are parsed; anything else rejects the message.
        if (signatureLength != 1 || at + 4 > fieldsEnd) return false;
        char type = static_cast<char>(bytes[at + 2]);
        at += 4; // code, length, type, NUL
        if (type == 'u' || type == 's' || type == 'o') {
            at = ((at + 3) / 4) * 4;
            if (at + 4 > fieldsEnd) return false;
            std::uint32_t value = ReadU32(bytes, at, little);
            at += 4;
            if (type == 'u') {
                if (code == kFieldReplySerial) message.replySerial = value;
            } else {
                // A string must fit in the remaining field bytes before it is copied or skipped.
                if (value > fieldsEnd - at) return false;
                if (code == kFieldErrorName)
                    message.errorName.assign(bytes.begin() + static_cast<long>(at),
                                             bytes.begin() + static_cast<long>(at + value));
                at += value + 1;
            }
        } else if (type == 'g') {
            if (at >= fieldsEnd) return false;
            // Skips the signature's length byte, its text and its NUL.
            at += 1u + bytes[at] + 1u;
        } else {
            return false; // no other field types come in answers
        }
    }
    // Removes only this message, so bytes of the next one stay in pending.
    connection.pending.erase(connection.pending.begin(),
                             connection.pending.begin() + static_cast<long>(total));
    return true;
}

// Reads until the answer to `serial`: "" when it returned, else why not.
std::string AwaitAnswer(Connection& connection, std::uint32_t serial) {
    // Messages that lack a reply serial carry 0 and never match serial 1 or 2. A matching reply of
    // any other type keeps the loop reading.
    for (;;) {
        // Messages already read may be many: the deadline holds for them too.
        if (connection.deadlineMs - NowMs() <= 0) return "no answer";
        Received message;
        if (!ReadMessage(connection, message)) return "no answer";
        if (message.replySerial != serial) continue; // signals, other answers
        if (message.type == kMethodReturn) return "";
        if (message.type == kError)
            return message.errorName.empty() ? "refused" : message.errorName;
    }
}

} // namespace

std::string SystemBusAddress() {
    // The environment variable, when it is set and non-empty, takes precedence over the default.
    const char* set = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return set != nullptr && *set != '\0' ? set : kDefaultSystemBus;
}

std::string MakeThreadRealtime(const std::string& address, std::uint64_t tid,
                               std::uint32_t priority, int timeoutMs) {
    Connection connection;
    // The caller's timeout, one second from RaiseToRealtime, covers the whole exchange instead of
    // each step.
    connection.deadlineMs = NowMs() + timeoutMs;
    if (!Connect(connection, address)) return "no system bus";
    // Authentication: a NUL byte, then EXTERNAL with this user's id in hex.
    char uid[32];
    // The uid is written in decimal and each character is hex-encoded, so uid 1000 becomes "1000"
    // and then "31303030".
    std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(getuid()));
    std::string hex;
    for (const char* c = uid; *c != '\0'; ++c) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(*c));
        hex += pair;
    }
    // The single NUL byte must come before any authentication command.
    std::string hello = std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
    if (!connection.Send(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()))
        return "no system bus";
    std::string line;
    if (!connection.ReadLine(line)) return "no answer";
    // Any reply other than "OK " followed by the server's id counts as a rejection of this user.
    if (line.rfind("OK ", 0) != 0) return "bus refused this user";
    const char begin[] = "BEGIN\r\n";
    if (!connection.Send(reinterpret_cast<const std::uint8_t*>(begin), sizeof begin - 1))
        return "no answer";
    // Hello must be the first call on the bus and uses serial 1, so its answer is found by that
    // serial.
    std::vector<std::uint8_t> call = MethodCall(1, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "Hello", "", {});
    if (!connection.Send(call.data(), call.size())) return "no answer";
    std::string answer = AwaitAnswer(connection, 1);
    if (!answer.empty()) return answer;
    Writer body;
    // For signature "tu" the body holds the u64 tid at offset 0 and the u32 priority at offset 8,
    // 12 bytes in all. It lines up because MethodCall pads the header to 8.
    body.U64(tid);
    body.U32(priority);
    call = MethodCall(2, "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                      "org.freedesktop.RealtimeKit1", "MakeThreadRealtime", "tu", body.bytes);
    if (!connection.Send(call.data(), call.size())) return "no answer";
    // Returns "" on success. Otherwise it returns the bus's error name, "refused" when the error
    // carries no name, or "no answer".
    return AwaitAnswer(connection, 2);
}

} // namespace rtkit
