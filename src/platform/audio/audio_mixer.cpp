/*
 * Opens the sound device and mixes the voices into its stereo buffer. SDL calls Callback whenever
 * it needs data, and Callback passes the voice list to Mix, which resamples, pans and adds up each
 * voice. The callback runs under SDL's device lock, the same one Locked takes, so the list is not
 * changed during a mix.
 */
#include "platform/audio/audio_mixer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>

#include "platform/core/math.h"

namespace tc {

namespace {
// The sound libraries SDL tries print their own complaints on a machine without a sound card;
// the game says it once itself, so theirs are held back while the device opens.
class QuietStderr {
 public:
  QuietStderr() {
    // Flushing first sends text already buffered to the real stderr, not to /dev/null. The
    // redirection affects the whole process while this object lives.
    std::fflush(stderr);
    saved_ = dup(2);
    int null = open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
  }

 private:
  int saved_ = -1;
};
}  // namespace

std::unique_ptr<AudioMixer> AudioMixer::Open(std::string& error) {
  QuietStderr quiet;
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  auto mixer = std::unique_ptr<AudioMixer>(new AudioMixer());
  SDL_AudioSpec want{}, have{};
  want.freq = AudioClip::kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &AudioMixer::Callback;
  // The callback keeps this raw pointer. The mixer lives on the heap, so its address holds when
  // the unique_ptr is returned.
  want.userdata = mixer.get();
  mixer->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (mixer->device_ == 0) {
    error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  // The device may run at another rate than asked for. The rate is stored before unpausing, since
  // the callback reads it.
  mixer->rate_ = have.freq;
  SDL_PauseAudioDevice(mixer->device_, 0);
  return mixer;
}

AudioMixer::~AudioMixer() {
  // Closing the device ends the callbacks before the voice list is destroyed.
  if (device_) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void AudioMixer::Mix(std::vector<MixVoice>& voices, float* out, int frames, int deviceRate) {
  std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
  for (MixVoice& v : voices) {
    if (v.stopped || v.done || !v.clip || v.clip->SampleCount() == 0) continue;
    const std::vector<float>& s = v.clip->Samples();
    const double n = static_cast<double>(s.size());
    // Clip samples per output frame: a 22050 Hz clip at pitch 1 on a 44100 Hz device advances by
    // 0.5.
    const double step = std::fabs(v.pitch) * v.clip->SampleRate() / deviceRate;
    // Equal-power pan.
    const float angle = (Mathf::Clamp(v.pan, -1, 1) + 1) * 0.25f * kPi;
    const float gl = v.gain * std::cos(angle), gr = v.gain * std::sin(angle);
    for (int f = 0; f < frames; ++f) {
      // Checked before each read, so the index stays inside the clip even when a step jumps past
      // its end.
      if (v.position >= n) {
        if (v.loop) {
          v.position = std::fmod(v.position, n);
        } else {
          v.done = true;
          break;
        }
      }
      size_t i = static_cast<size_t>(v.position);
      float frac = static_cast<float>(v.position - static_cast<double>(i));
      // The neighbour of the last sample is the first one when looping; otherwise the last sample
      // is repeated.
      float a = s[i], b = s[i + 1 < s.size() ? i + 1 : (v.loop ? 0 : i)];
      float x = a + (b - a) * frac;
      out[2 * f] += x * gl;
      out[2 * f + 1] += x * gr;
      v.position += step;
    }
  }
  for (int i = 0; i < 2 * frames; ++i) out[i] = Mathf::Clamp(out[i], -1, 1);
}

void AudioMixer::Callback(void* user, Uint8* stream, int len) {
  auto* self = static_cast<AudioMixer*>(user);
  int frames = len / static_cast<int>(2 * sizeof(float));
  Mix(self->voices_, reinterpret_cast<float*>(stream), frames, self->rate_);
  self->mixed_ += static_cast<uint64_t>(frames);
}

}  // namespace tc
