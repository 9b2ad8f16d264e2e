#pragma once
// A sound emitter on an object: one main clip (Play / Stop, optionally looping) plus any number
// of overlapping one-shots. Its position is its object's; SpatialBlend 0 is flat 2-D sound,
// 1 is fully 3-D (quieter with distance from the listener, panned left/right).
#include <memory>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/core/game_object.h"

namespace tc {

class AudioSystem;

class AudioSource : public ComponentT<AudioSource> {
 public:
  AudioSource() = default;
  explicit AudioSource(std::shared_ptr<AudioClip> clip) : clip_(std::move(clip)) {}
  // A copy keeps the settings and is silent.
  AudioSource(const AudioSource& o);

  const std::shared_ptr<AudioClip>& Clip() const { return clip_; }
  void SetClip(std::shared_ptr<AudioClip> clip) { clip_ = std::move(clip); }

  // Starts the main clip from its beginning (restarts it when already playing).
  void Play();
  // Plays `clip` once on top of whatever plays, at Volume() × volumeScale.
  void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f);
  // Stops the main clip and every one-shot.
  void Stop();
  // The main clip is playing (one-shots are not counted).
  bool IsPlaying() const { return playing_; }
  int ActiveOneShots() const { return static_cast<int>(oneShots_.size()); }

  float Volume() const { return volume_; }
  void SetVolume(float v);  // clamped to 0..1
  float Pitch() const { return pitch_; }
  void SetPitch(float p);  // 1 = normal; clamped to -3..3, where negative plays as its magnitude
  bool Loop() const { return loop_; }
  void SetLoop(bool l) { loop_ = l; }
  float SpatialBlend() const { return spatialBlend_; }
  void SetSpatialBlend(float b);  // clamped to 0..1
  bool Mute() const { return mute_; }
  void SetMute(bool m) { mute_ = m; }
  bool PlayOnAwake() const { return playOnAwake_; }
  void SetPlayOnAwake(bool p) { playOnAwake_ = p; }
  // 3-D rolloff: full volume within MinDistance, silent beyond MaxDistance (metres).
  float MinDistance() const { return minDistance_; }
  float MaxDistance() const { return maxDistance_; }
  void SetDistances(float minDistance, float maxDistance);
  // Seconds into the main clip.
  float Time() const { return static_cast<float>(time_); }

  void Awake() override;
  void OnDisable() override;
  void OnDestroy() override;
  void HashState(StateHasher& h) const override;

 private:
  friend class AudioSystem;
  struct OneShot {
    std::shared_ptr<AudioClip> clip;
    float volumeScale;
    double time;
    uint64_t voice;
  };
  AudioSystem& System();

  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1, pitch_ = 1, spatialBlend_ = 0, minDistance_ = 1, maxDistance_ = 500;
  bool loop_ = false, mute_ = false, playOnAwake_ = false;

  bool playing_ = false;
  double time_ = 0;
  uint64_t mainVoice_ = 0;
  std::vector<OneShot> oneShots_;
  AudioSystem* registeredWith_ = nullptr;
};

// Where the player hears from (usually on the camera). Without one the listener is at the origin.
class AudioListener : public ComponentT<AudioListener> {};

}  // namespace tc
