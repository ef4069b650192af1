// The RIFF/WAVE reader of the sound player: walks the chunks, takes "fmt " and "data".
#include "platform/posix/wave_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/common/regular_file.h"

namespace {

// A short signal, not an album: 4 MB is some 45 s of CD-quality stereo. A larger file is not
// played at all.
constexpr std::size_t kLargestFile = 4u * 1024u * 1024u;

std::uint32_t Word32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint16_t Word16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

} // namespace

bool ParseWave(const std::uint8_t* bytes, std::size_t size, WaveSound* sound) {
    if (bytes == nullptr || sound == nullptr || size < 12) return false;
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return false;
    WaveSound found;
    bool haveFormat = false;
    bool haveData = false;
    std::size_t at = 12;
    while (at + 8 <= size && !(haveFormat && haveData)) {
        const std::uint8_t* chunk = bytes + at;
        std::size_t length = Word32(chunk + 4);
        std::size_t body = at + 8;
        std::size_t available = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || available < 16) return false;
            if (Word16(bytes + body) != 1) return false; // PCM only
            found.channels = Word16(bytes + body + 2);
            found.rate = Word32(bytes + body + 4);
            found.bitsPerSample = Word16(bytes + body + 14);
            if (found.channels == 0 || found.rate == 0) return false;
            if (found.bitsPerSample != 8 && found.bitsPerSample != 16) return false;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return false;
            std::size_t taken = length < available ? length : available; // a cut file plays
            std::size_t frame = found.channels * (found.bitsPerSample / 8);
            taken -= taken % frame;
            found.samples.assign(bytes + body, bytes + body + taken);
            haveData = true;
        }
        if (length > size) break;           // a chunk longer than the file: nothing follows
        at = body + length + (length & 1u); // chunks are padded to even lengths
    }
    if (!haveFormat || !haveData) return false;
    *sound = std::move(found);
    return true;
}

bool ReadWaveFile(const char* path, WaveSound* sound) {
    if (path == nullptr) return false;
    // Not through a link, not from a FIFO or a device (they could block the caller, which is
    // the reader thread in the middle of hanging up, or never end), not over the size limit.
    int fd = OpenRegularFile(path, O_RDONLY, 0, static_cast<off_t>(kLargestFile));
    if (fd < 0) return false;
    // The limit holds for a file that grows while it is read, too.
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    bool failed = false;
    while (bytes.size() <= kLargestFile) {
        ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        bytes.insert(bytes.end(), block, block + n);
    }
    ::close(fd);
    if (failed || bytes.size() > kLargestFile) return false;
    return ParseWave(bytes.data(), bytes.size(), sound);
}
