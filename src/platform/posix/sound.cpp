// sndPlaySoundA of the real platform layer: the wave file is read by our own RIFF/PCM reader
// and played on the ALSA "default" device; with SND_SYNC the call returns once it has been
// heard. Without the file, or without an audio device, it is silently nothing (0).
#include <alsa/asoundlib.h>

#include <mutex>

#include "platform/posix/wave_file.h"
#include "platform/window.h"

namespace {

std::mutex Playing; // one sound at a time

// ALSA reports a missing device on stderr by default; a program without sound stays quiet.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

bool Play(const WaveSound& sound) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
    snd_pcm_format_t format = sound.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    bool played = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, sound.channels,
                                     sound.rate, 1, 500000) >= 0;
    const std::size_t frameBytes = sound.channels * (sound.bitsPerSample / 8);
    snd_pcm_uframes_t frames = sound.samples.size() / frameBytes;
    const std::uint8_t* at = sound.samples.data();
    while (played && frames > 0) {
        snd_pcm_sframes_t written = snd_pcm_writei(pcm, at, frames);
        if (written < 0) written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
        if (written < 0) {
            played = false;
            break;
        }
        frames -= static_cast<snd_pcm_uframes_t>(written);
        at += static_cast<std::size_t>(written) * frameBytes;
    }
    if (played) snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return played;
}

} // namespace

BOOL sndPlaySoundA(const char* path, UINT flags) {
    static const int quiet = snd_lib_error_set_handler(&QuietAlsa);
    (void)quiet;
    WaveSound sound;
    if (!ReadWaveFile(path, &sound)) return 0;
    std::unique_lock<std::mutex> turn(Playing, std::defer_lock);
    if (flags & SND_NOSTOP) {
        if (!turn.try_lock()) return 0; // another sound is playing: leave it alone
    } else {
        turn.lock();
    }
    // SND_ASYNC is not used by the program: every sound is played to its end here.
    return Play(sound) ? 1 : 0;
}
