/* The install test's sound probe: an ALSA PCM plugin of type "quorvaneprobe", reached through
 * a user's ~/.asoundrc or an alsa.conf named by ALSA_CONFIG_PATH (pcm_type.quorvaneprobe names
 * this file). Loading it is what is recorded; opening the device always fails, so a program that
 * plays a sound through it plays nothing. */
#include "probe_log.h"

#include <alsa/asoundlib.h>
#include <errno.h>

/* What ALSA looks up in the library: the open function and the mark of its interface version. */
#pragma GCC visibility push(default)
int _snd_pcm_quorvaneprobe_open(snd_pcm_t** pcmp, const char* name, snd_config_t* root,
                                snd_config_t* conf, snd_pcm_stream_t stream, int mode) {
    (void)pcmp, (void)name, (void)root, (void)conf, (void)stream, (void)mode;
    return -ENODEV;
}
SND_DLSYM_BUILD_VERSION(_snd_pcm_quorvaneprobe_open, SND_PCM_DLSYM_VERSION);
#pragma GCC visibility pop
