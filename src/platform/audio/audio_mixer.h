#pragma once
// The sound device and its mixing thread. The main thread owns the voice list and copies each
// voice's gain, pan and pitch into it once a frame; the device thread only reads those and moves
// the play heads.
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_clip.h"

namespace tc {

struct MixVoice {
  uint64_t id = 0;
  std::shared_ptr<AudioClip> clip;
  double position = 0;  // in clip samples
  float gain = 0, pan = 0, pitch = 1;
  bool loop = false;
  bool stopped = false;  // main thread: remove
  bool done = false;     // device thread: reached the end
};

class AudioMixer {
 public:
  // Null (with `error` filled) when no device opens.
  static std::unique_ptr<AudioMixer> Open(std::string& error);
  ~AudioMixer();

  // Runs `fn` with the device thread held off.
  template <class F>
  void Locked(F&& fn) {
    SDL_LockAudioDevice(device_);
    fn(voices_);
    SDL_UnlockAudioDevice(device_);
  }
  uint64_t MixedFrames() const { return mixed_.load(); }
  int Rate() const { return rate_; }

  // Mixes `frames` stereo frames of every voice into `out` (also used by tests without a device).
  static void Mix(std::vector<MixVoice>& voices, float* out, int frames, int deviceRate);

 private:
  static void Callback(void* user, Uint8* stream, int len);
  SDL_AudioDeviceID device_ = 0;
  int rate_ = AudioClip::kSampleRate;
  std::vector<MixVoice> voices_;
  std::atomic<uint64_t> mixed_{0};
};

}  // namespace tc
