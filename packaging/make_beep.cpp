// Writes the sound the program plays after it has set the clock (DEVO.WAV): two short rising
// tones, 16-bit mono PCM at 22050 Hz, about a quarter of a second. Short on purpose: the reader
// waits for it to end before it hangs up the line.
//   make_beep <output.wav>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

// One tone of `hz` for `ms`, at `level` of full scale, faded in and out over 5 ms so that it
// starts and ends without a click; then `gapMs` of silence.
void AddTone(std::vector<std::int16_t>& samples, double hz, int ms, double level, int gapMs) {
    const int count = static_cast<int>(kRate) * ms / 1000;
    const int fade = static_cast<int>(kRate) * 5 / 1000;
    for (int i = 0; i < count; ++i) {
        double envelope = 1.0;
        if (i < fade) envelope = static_cast<double>(i) / fade;
        if (count - 1 - i < fade) envelope = static_cast<double>(count - 1 - i) / fade;
        double value = level * envelope * std::sin(2.0 * kPi * hz * i / kRate);
        samples.push_back(static_cast<std::int16_t>(std::lround(value * 32767.0)));
    }
    samples.insert(samples.end(), static_cast<std::size_t>(kRate) * gapMs / 1000, 0);
}

void Put16(std::FILE* out, std::uint16_t value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value),
                                    static_cast<unsigned char>(value >> 8)};
    std::fwrite(bytes, 1, 2, out);
}

void Put32(std::FILE* out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_beep <output.wav>\n");
        return 2;
    }
    std::vector<std::int16_t> samples;
    AddTone(samples, 880.0, 110, 0.5, 30);
    AddTone(samples, 1318.5, 110, 0.5, 0);

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, out);
    Put32(out, 36 + dataBytes);
    std::fwrite("WAVE", 1, 4, out);
    std::fwrite("fmt ", 1, 4, out);
    Put32(out, 16);        // length of the format chunk
    Put16(out, 1);         // PCM
    Put16(out, 1);         // mono
    Put32(out, kRate);     // frames a second
    Put32(out, kRate * 2); // bytes a second
    Put16(out, 2);         // bytes a frame
    Put16(out, 16);        // bits a sample
    std::fwrite("data", 1, 4, out);
    Put32(out, dataBytes);
    for (std::int16_t sample : samples)
        Put16(out, static_cast<std::uint16_t>(sample));
    const bool failed = std::ferror(out) != 0;
    if (std::fclose(out) != 0 || failed) {
        std::perror(argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
