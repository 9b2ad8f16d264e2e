#pragma once
// The audio service. Sources register with it; every frame it advances their clips in real time
// (sound goes on while the game is paused, unless the listener volume is 0) and hands the mix
// to the sound device. Without a device it still keeps time and the record of what played.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/core/engine.h"

namespace tc {

struct PlayRecord {
  std::string source;  // the source's object name
  std::string clip;
  float volume;  // source volume × one-shot scale
  float pitch;
  bool oneShot;
  Vector3 position;
  double time;  // game time of the call
};

class AudioMixer;

class AudioSystem : public EngineSystem {
 public:
  explicit AudioSystem(Engine& engine);
  ~AudioSystem() override;

  static AudioSystem& Install(Engine& engine);
  static AudioSystem* Of(Engine& engine);
  static AudioSystem& Get();

  // Opens the sound device through SDL. Without one (or with SDL_AUDIODRIVER unusable) it writes
  // one console line and returns false; the game then runs silent.
  bool OpenDevice();
  bool HasDevice() const { return mixer_ != nullptr; }
  void CloseDevice();

  // The master volume 0..1 (a pause sets it to 0).
  float ListenerVolume() const { return listenerVolume_; }
  void SetListenerVolume(float v);

  const std::vector<PlayRecord>& Records() const { return records_; }
  void ClearRecords() { records_.clear(); }
  // Records kept at most (the oldest are dropped), so a long session does not grow without end.
  static constexpr size_t kMaxRecords = 4096;

  // The gain and left/right pan (-1..1) a source at `position` gets from the listener.
  void SpatialGain(const AudioSource& src, float& gain, float& pan) const;
  Vector3 ListenerPosition() const;

  // Sound frames the device has mixed (0 without a device).
  uint64_t MixedFrames() const;

  void LateFrame() override;
  void OnObjectDestroyed(GameObject* obj) override;

  // --- used by AudioSource -----------------------------------------------------------------
  void Register(AudioSource* s);
  void Unregister(AudioSource* s);
  void Record(const AudioSource& s, const AudioClip& clip, float volume, bool oneShot);
  uint64_t StartVoice(AudioSource& s, std::shared_ptr<AudioClip> clip, float volumeScale, bool loop);
  void StopVoice(uint64_t voice);

 private:
  void Advance(float dt);
  AudioListener* FindListener() const;
  Engine& engine_;
  mutable ObjectRef listener_;
  std::vector<AudioSource*> sources_;
  std::vector<PlayRecord> records_;
  float listenerVolume_ = 1;
  uint64_t nextVoice_ = 1;
  std::unique_ptr<AudioMixer> mixer_;
};

}  // namespace tc
