// The sound player's wave reader on real files, the player without a sound to play, and
// DEVO.WAV planted as a link, a FIFO, a directory or an oversized file: never followed, never
// waited on, never read past the size limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "clock/module_directory.h"
#include "file_test_support.h"
#include "platform/posix/wave_file.h"
#include "platform/window.h"

namespace {

// Writes the value little-endian, lowest byte first, as RIFF requires: 22050 (0x5622) becomes
// 0x22, 0x56, 0x00, 0x00.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    // Same little-endian order for two bytes: the low byte goes first.
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
    // Copies exactly four characters and no terminator, so every tag passed in must be at least
    // four characters long.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// A RIFF/WAVE file: an optional odd-length chunk before "fmt ", then the format and `data`.
std::vector<std::uint8_t> Wave(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                               std::uint16_t bits, const std::vector<std::uint8_t>& data,
                               bool extraChunk = false) {
    // The body is everything after the RIFF size field, so its length is the RIFF chunk size
    // written at the end.
    std::vector<std::uint8_t> body;
    PutTag(body, "WAVE");
    if (extraChunk) {
        PutTag(body, "LIST");
        // The chunk size counts only the three bytes and not the pad, so a reader must round an
        // odd size up to reach "fmt ".
        Put32(body, 3);
        body.insert(body.end(), {'a', 'b', 'c', 0}); // three bytes and the pad byte
    }
    PutTag(body, "fmt ");
    Put32(body, 16);
    Put16(body, format);
    Put16(body, channels);
    Put32(body, rate);
    // Byte rate is rate × channels × bits / 8, e.g. 22050 × 2 × 16 / 8 = 88200; the block align
    // below is 2 × 16 / 8 = 4 bytes per frame.
    Put32(body, rate * channels * bits / 8);
    Put16(body, static_cast<std::uint16_t>(channels * bits / 8));
    Put16(body, bits);
    PutTag(body, "data");
    // The size holds the full data length, so a file cut short later still claims more data than
    // it carries.
    Put32(body, static_cast<std::uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    std::vector<std::uint8_t> file;
    PutTag(file, "RIFF");
    Put32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(WaveFile, ReadsPcmFormatAndWholeFrames) {
    std::vector<std::uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    WaveSound sound;
    // Ten data bytes at four bytes per stereo 16-bit frame make two whole frames (8 bytes); the
    // two trailing bytes of a partial frame are dropped, and the LIST chunk must be skipped first.
    auto file = Wave(1, 2, 22050, 16, data, true);
    ASSERT_TRUE(ParseWave(file.data(), file.size(), &sound));
    EXPECT_EQ(sound.channels, 2u);
    EXPECT_EQ(sound.rate, 22050u);
    EXPECT_EQ(sound.bitsPerSample, 16u);
    EXPECT_EQ(sound.samples, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8})); // 2 frames

    // A file cut inside its data still plays what it has.
    file.resize(file.size() - 4);
    // Cutting four bytes leaves 6 of the 10 data bytes, which is one whole 4-byte frame.
    ASSERT_TRUE(ParseWave(file.data(), file.size(), &sound));
    EXPECT_EQ(sound.samples, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(WaveFile, RefusesWhatItCannotPlay) {
    std::vector<std::uint8_t> data{0, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    auto notRiff = Wave(1, 1, 8000, 8, data);
    notRiff[0] = 'X';
    auto cutHeader = Wave(1, 1, 8000, 8, data);
    // Without the extra chunk the format fields run from byte 20 to byte 36, so 30 bytes stop
    // halfway through them.
    cutHeader.resize(30); // inside the format chunk
    const Case cases[] = {
        {"compressed", Wave(2, 1, 8000, 16, data)},
        {"24 bits", Wave(1, 1, 8000, 24, data)},
        {"no channels", Wave(1, 0, 8000, 16, data)},
        {"not RIFF", notRiff},
        {"cut header", cutHeader},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveSound sound;
        // A marker value, so the check below shows that a refused file leaves the output as it
        // was.
        sound.rate = 7;
        EXPECT_FALSE(ParseWave(c.bytes.data(), c.bytes.size(), &sound));
        EXPECT_EQ(sound.rate, 7u); // untouched
    }
}

TEST(WaveFile, PlayingIsSilentlyNothingWithoutAFileOrADevice) {
    std::string directory = std::filesystem::temp_directory_path() / "quorvane-wave-XXXXXX";
    // mkdtemp replaces the XXXXXX in the string's own buffer, so `directory` then names the
    // created directory.
    ASSERT_NE(mkdtemp(directory.data()), nullptr);
    std::string missing = directory + "/DEVO.WAV";
    EXPECT_EQ(sndPlaySoundA(missing.c_str(), SND_NODEFAULT | SND_NOSTOP), 0);

    std::string garbage = directory + "/GARBAGE.WAV";
    std::FILE* file = std::fopen(garbage.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not a wave file at all", file);
    std::fclose(file);
    EXPECT_EQ(sndPlaySoundA(garbage.c_str(), SND_NODEFAULT | SND_NOSTOP), 0);

    // A real file plays only where there is a sound device.
    std::string real = directory + "/REAL.WAV";
    // 80 samples of 128, the midpoint of unsigned 8-bit PCM, which is 10 ms of silence at 8000 Hz.
    auto bytes = Wave(1, 1, 8000, 8, std::vector<std::uint8_t>(80, 128));
    file = std::fopen(real.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    WaveSound sound;
    EXPECT_TRUE(ReadWaveFile(real.c_str(), &sound));
    BOOL played = sndPlaySoundA(real.c_str(), SND_NODEFAULT | SND_NOSTOP);
    // The result is only checked where no sound device exists; where one does, either outcome is
    // accepted.
    if (!std::filesystem::exists("/dev/snd")) {
        EXPECT_EQ(played, 0);
    }
    std::filesystem::remove_all(directory);
}

// Bytes this process has read so far, from /proc/self/io.
long long BytesRead() {
    // rchar counts bytes handed to read calls, page cache included, so it measures what the reader
    // asked for, not disk traffic.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    // Returned when no rchar line is found.
    return -1;
}

TEST(WaveFile, APlantedSoundIsNeitherFollowedNorWaitedOnNorReadPastTheLimit) {
    ScratchDirectory home("wave");
    ASSERT_TRUE(home.Ok());
    ScopedEnv place("QUORVANE_HOME", home.Path().c_str());
    const std::string sound = home / "DEVO.WAV";
    const auto good = Wave(1, 1, 8000, 8, std::vector<std::uint8_t>(800, 128));
    PutFile(home / "good.wav", std::string(good.begin(), good.end()));
    // 4 MiB, 4,194,304 bytes.
    const std::size_t limit = 4u * 1024u * 1024u;

    enum class Plant { Good, LinkToGood, LinkToZero, Fifo, FifoWithWriter, Directory, Oversized };
    const struct {
        Plant kind;
        const char* name;
        bool plays; // read as a sound
    } cases[] = {
        {Plant::Good, "a regular sound file", true},
        {Plant::LinkToGood, "a link to a sound file", false},
        {Plant::LinkToZero, "a link to /dev/zero", false},
        {Plant::Fifo, "a FIFO nobody writes", false},
        {Plant::FifoWithWriter, "a FIFO somebody writes", false},
        {Plant::Directory, "a directory", false},
        {Plant::Oversized, "a sound file one byte over the limit", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(sound);
        int writer = -1;
        switch (c.kind) {
        case Plant::Good:
            PutFile(sound, std::string(good.begin(), good.end()));
            break;
        case Plant::LinkToGood:
            ASSERT_EQ(symlink((home / "good.wav").c_str(), sound.c_str()), 0);
            break;
        case Plant::LinkToZero:
            ASSERT_EQ(symlink("/dev/zero", sound.c_str()), 0);
            break;
        case Plant::Fifo:
            ASSERT_EQ(mkfifo(sound.c_str(), 0600), 0);
            break;
        case Plant::FifoWithWriter:
            ASSERT_EQ(mkfifo(sound.c_str(), 0600), 0);
            // Opening read-write with O_NONBLOCK succeeds with no other reader present, and the
            // 512 bytes queued here mean a reader of the FIFO would get data rather than block.
            writer = open(sound.c_str(), O_RDWR | O_NONBLOCK); // holds the write end open
            ASSERT_GE(writer, 0);
            ASSERT_EQ(write(writer, good.data(), 512), 512);
            break;
        case Plant::Directory:
            ASSERT_TRUE(std::filesystem::create_directory(sound));
            break;
        case Plant::Oversized: {
            // A valid sound whose data chunk runs on to one byte over the limit.
            auto big = Wave(1, 1, 8000, 8, std::vector<std::uint8_t>(limit + 1 - 44, 128));
            ASSERT_EQ(big.size(), limit + 1);
            PutFile(sound, std::string(big.begin(), big.end()));
            break;
        }
        }
        // The program finds it where the user's files are.
        char path[kModuleDirectorySize + 16];
        // With QUORVANE_HOME pointing at the scratch directory, the resolved path must be the
        // planted file itself.
        ASSERT_EQ(ResourceFilePath("DEVO.WAV", path, sizeof path), 1);
        EXPECT_EQ(std::string(path), sound);

        // Starts as the opposite of the expected result, so a body that never gets to run fails
        // the check below.
        bool read = !c.plays;
        BOOL played = 1;
        long long before = BytesRead();
        // The read and the play must both finish within five seconds; ReleaseFifo on the planted
        // path is the second function handed over alongside the body.
        FinishesWithin(
            std::chrono::seconds(5),
            [&] {
                WaveSound wave;
                read = ReadWaveFile(path, &wave);
                played = sndPlaySoundA(path, SND_NODEFAULT | SND_NOSTOP);
            },
            [&] { ReleaseFifo(sound); });
        long long spent = BytesRead() - before;
        EXPECT_EQ(read, c.plays);
        if (!c.plays) {
            EXPECT_EQ(played, 0);
        }
        // The good file is 844 bytes and may be read twice, well under 2 MiB; a refusal must stay
        // under 64 KiB, so neither /dev/zero nor the oversized file is read through.
        EXPECT_LE(spent, c.plays ? 2 * 1024 * 1024 : 64 * 1024) << "bytes read";
        // Closed each round, so no end of the FIFO stays open when the next round removes the
        // planted path.
        if (writer >= 0) close(writer);
    }
}

} // namespace
