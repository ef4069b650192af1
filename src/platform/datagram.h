// Platform layer: one datagram to a local (unix-domain) datagram socket, sent without ever
// waiting, as a reference-clock daemon (chronyd's SOCK driver) reads them.
#pragma once

#include <cstddef>

enum class DatagramResult : int {
    Sent = 0,
    NoSocket, // nothing of that name, or not a socket
    Refused,  // a socket nobody reads (its daemon ended)
    Busy,     // its queue is full: the reader is not keeping up
    Denied,   // no permission to write to it
    BadName,  // empty, or too long for a socket's name
    Failed,   // anything else
};

// Sends `size` bytes as one datagram to the socket named `path`. Never blocks.
DatagramResult SendDatagram(const char* path, const void* bytes, std::size_t size);
