/*
 * Holds one emitter's settings and its record of what is playing, while AudioSystem starts the
 * voices and advances the times. A source joins the system the first time it plays. It refers to
 * voices by id, with 0 meaning none, and Stop clears both the voices and the local record.
 */
#include "platform/audio/audio_source.h"

#include <cmath>

#include "platform/audio/audio_system.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace tc {

// The playing state, voice ids and registration keep their defaults, so a copy cannot stop the
// original's voices and registers itself when first played.
AudioSource::AudioSource(const AudioSource& o)
    : ComponentT<AudioSource>(o), clip_(o.clip_), volume_(o.volume_), pitch_(o.pitch_), spatialBlend_(o.spatialBlend_),
      minDistance_(o.minDistance_), maxDistance_(o.maxDistance_), loop_(o.loop_), mute_(o.mute_),
      playOnAwake_(o.playOnAwake_) {}

AudioSystem& AudioSource::System() {
  if (registeredWith_) return *registeredWith_;
  AudioSystem& s = AudioSystem::Install(engine());
  s.Register(this);
  return s;
}

void AudioSource::Play() {
  if (!clip_) return;
  if (!IsActiveAndEnabled()) {
    Console::Warning("AudioSource on " + gameObject()->Name() + ": cannot play while disabled");
    return;
  }
  AudioSystem& sys = System();
  if (mainVoice_) sys.StopVoice(mainVoice_);
  playing_ = true;
  time_ = 0;
  mainVoice_ = sys.StartVoice(*this, clip_, 1.0f, loop_);
  sys.Record(*this, *clip_, volume_, false);
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
  if (!clip) {
    Console::Warning("AudioSource on " + gameObject()->Name() + ": PlayOneShot without a clip");
    return;
  }
  if (!IsActiveAndEnabled()) {
    Console::Warning("AudioSource on " + gameObject()->Name() + ": cannot play while disabled");
    return;
  }
  if (!std::isfinite(volumeScale) || volumeScale < 0) volumeScale = 0;
  AudioSystem& sys = System();
  uint64_t voice = sys.StartVoice(*this, clip, volumeScale, false);
  sys.Record(*this, *clip, volume_ * volumeScale, true);
  // The clip is moved only here, after StartVoice and Record have used it. The entry keeps it
  // alive, as Advance needs its length.
  oneShots_.push_back({std::move(clip), volumeScale, 0.0, voice});
}

void AudioSource::Stop() {
  if (registeredWith_) {
    if (mainVoice_) registeredWith_->StopVoice(mainVoice_);
    for (auto& o : oneShots_) registeredWith_->StopVoice(o.voice);
  }
  mainVoice_ = 0;
  playing_ = false;
  time_ = 0;
  oneShots_.clear();
}

void AudioSource::SetVolume(float v) { volume_ = std::isfinite(v) ? Mathf::Clamp01(v) : 0; }
void AudioSource::SetPitch(float p) { pitch_ = std::isfinite(p) ? Mathf::Clamp(p, -3, 3) : 1; }
void AudioSource::SetSpatialBlend(float b) { spatialBlend_ = std::isfinite(b) ? Mathf::Clamp01(b) : 0; }
// Keeps 0.01 <= min <= max, so (5, 2) becomes 5 and 5. A NaN ends up as the lower bound, because
// std::max keeps its first argument when the comparison fails.
void AudioSource::SetDistances(float mn, float mx) {
  minDistance_ = std::max(0.01f, mn);
  maxDistance_ = std::max(minDistance_, mx);
}

void AudioSource::Awake() {
  if (playOnAwake_) Play();
}
void AudioSource::OnDisable() { Stop(); }
void AudioSource::OnDestroy() {
  // Stop needs registeredWith_ to reach the voices, so it must run before Unregister clears it.
  Stop();
  if (registeredWith_) registeredWith_->Unregister(this);
}

void AudioSource::HashState(StateHasher& h) const {
  h.Add(playing_);
  h.Add(volume_);
  h.Add(pitch_);
  h.Add(static_cast<int>(oneShots_.size()));
}

}  // namespace tc
