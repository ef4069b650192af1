// Reading a RIFF/WAVE file of plain PCM samples (8-bit unsigned or 16-bit signed little-endian,
// any channel count and rate), as the sound player needs it.
#pragma once

#include <cstdint>
#include <vector>

struct WaveSound {
    unsigned channels = 0;             // 1 mono, 2 stereo ...
    unsigned rate = 0;                 // frames per second
    unsigned bitsPerSample = 0;        // 8 or 16
    std::vector<std::uint8_t> samples; // the data chunk, whole frames only
};

// Fills `sound` from the file at `path`. False (sound untouched) when the file cannot be read,
// is a symbolic link, is not a regular file, is larger than 4 MB, is not RIFF/WAVE, is not PCM
// of 8 or 16 bits, or lacks its format or data chunk. Never waits on a FIFO or a device.
bool ReadWaveFile(const char* path, WaveSound* sound);

// The same from bytes in memory.
bool ParseWave(const std::uint8_t* bytes, std::size_t size, WaveSound* sound);
