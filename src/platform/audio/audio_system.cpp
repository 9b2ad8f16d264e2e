/*
 * Keeps the list of sources, tracks how far each has played and feeds the mixer when a device is
 * open. Play heads are counted here from frame time, apart from the device's own, so sources start
 * and finish the same way on a silent machine. Once a frame LateFrame advances the sources, then
 * matches them by id with the mixer's voices: matched voices get fresh settings, the others are
 * dropped.
 */
#include "platform/audio/audio_system.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_mixer.h"
#include "platform/core/log.h"

namespace tc {

AudioSystem::AudioSystem(Engine& engine) : engine_(engine) {}

AudioSystem::~AudioSystem() {
  // Sources may outlive the system, so their back pointers are cleared to keep a later Stop or
  // OnDestroy from using it.
  for (AudioSource* s : sources_) s->registeredWith_ = nullptr;
  CloseDevice();
}

AudioSystem& AudioSystem::Install(Engine& engine) {
  if (auto* s = engine.GetSystem<AudioSystem>()) return *s;
  return *engine.AddSystem(std::make_unique<AudioSystem>(engine));
}
AudioSystem* AudioSystem::Of(Engine& engine) { return engine.GetSystem<AudioSystem>(); }
AudioSystem& AudioSystem::Get() { return Install(Engine::Current()); }

bool AudioSystem::OpenDevice() {
  if (mixer_) return true;
  std::string error;
  mixer_ = AudioMixer::Open(error);
  if (!mixer_) {
    Console::Warning("Audio: no sound device (" + error + "); the game runs silent");
    return false;
  }
  return true;
}

void AudioSystem::CloseDevice() { mixer_.reset(); }

uint64_t AudioSystem::MixedFrames() const { return mixer_ ? mixer_->MixedFrames() : 0; }

void AudioSystem::SetListenerVolume(float v) { listenerVolume_ = std::isfinite(v) ? Mathf::Clamp01(v) : 0; }

void AudioSystem::Register(AudioSource* s) {
  // Calling this twice is harmless; a second list entry would make Advance move the source at
  // double speed.
  if (s->registeredWith_ == this) return;
  s->registeredWith_ = this;
  sources_.push_back(s);
}

void AudioSystem::Unregister(AudioSource* s) {
  if (s->registeredWith_ != this) return;
  sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
  s->registeredWith_ = nullptr;
}

void AudioSystem::OnObjectDestroyed(GameObject* obj) {
  for (auto& c : obj->Components())
    if (auto* s = dynamic_cast<AudioSource*>(c.get())) {
      if (s->registeredWith_ == this) {
        // Voices are stopped while the source still knows their ids. Unregister then clears its
        // back pointer, so a later OnDestroy on the source has nothing left to do here.
        if (s->mainVoice_) StopVoice(s->mainVoice_);
        for (auto& o : s->oneShots_) StopVoice(o.voice);
      }
      Unregister(s);
    }
}

void AudioSystem::Record(const AudioSource& s, const AudioClip& clip, float volume, bool oneShot) {
  // When the log is full its oldest quarter goes at once, so the remaining entries are not shifted
  // on every new record.
  if (records_.size() >= kMaxRecords) records_.erase(records_.begin(), records_.begin() + kMaxRecords / 4);
  records_.push_back({s.gameObject()->Name(), clip.Name(), volume, s.Pitch(), oneShot, s.transform()->Position(),
                      engine_.time().time()});
}

AudioListener* AudioSystem::FindListener() const {
  // The listener rarely changes: keep the last one while it stays live and active.
  GameObject* o = listener_.Get();
  if (o && o->ActiveInHierarchy())
    if (auto* l = o->GetComponent<AudioListener>(); l && l->Enabled()) return l;
  // The full search runs only when the remembered object is gone or inactive, or its listener is
  // missing or disabled. If none is found the reference is emptied and the next call searches
  // again.
  AudioListener* l = engine_.FindObjectOfType<AudioListener>();
  listener_ = l ? ObjectRef(l->gameObject()) : ObjectRef();
  return l;
}

Vector3 AudioSystem::ListenerPosition() const {
  if (auto* l = FindListener()) return l->transform()->Position();
  return Vector3::Zero();
}

void AudioSystem::SpatialGain(const AudioSource& src, float& gain, float& pan) const {
  gain = 1;
  pan = 0;
  float blend = src.SpatialBlend();
  // Flat sound needs neither distance nor listener, so it leaves with gain 1 and centre pan.
  if (blend <= 0) return;
  Vector3 lp = Vector3::Zero(), right = Vector3::Right();
  if (auto* l = FindListener()) {
    lp = l->transform()->Position();
    right = l->transform()->Right();
  }
  Vector3 d = src.transform()->Position() - lp;
  float dist = d.Magnitude();
  float att;
  if (dist <= src.MinDistance())
    att = 1;
  else if (dist >= src.MaxDistance())
    att = 0;
  else
    att = src.MinDistance() / dist;
  // Blends between flat (1) and the distance gain: with a minimum of 1 m, a distance of 4 m and
  // blend 0.5, att is 0.25 and the gain 0.625.
  gain = Mathf::LerpUnclamped(1, att, blend);
  // The sideways part of the direction to the source: straight to the listener's right gives
  // +blend, straight ahead 0. At almost no distance there is no direction to divide out, and the
  // pan stays centred.
  if (dist > 1e-4f) pan = blend * Vector3::Dot(d / dist, right);
}

uint64_t AudioSystem::StartVoice(AudioSource& s, std::shared_ptr<AudioClip> clip, float volumeScale, bool loop) {
  // An id is handed out even without a device, so the source's bookkeeping does not depend on one.
  uint64_t id = nextVoice_++;
  if (mixer_) {
    float g, p;
    // Worked out at once and outside the lock, so the first block mixed already has the right
    // level and the device thread is not held up.
    SpatialGain(s, g, p);
    float gain = s.Mute() ? 0 : listenerVolume_ * s.Volume() * volumeScale * g;
    mixer_->Locked([&](std::vector<MixVoice>& voices) {
      MixVoice v;
      v.id = id;
      v.clip = std::move(clip);
      v.gain = gain;
      v.pan = p;
      v.pitch = s.Pitch();
      v.loop = loop;
      voices.push_back(std::move(v));
    });
  }
  return id;
}

void AudioSystem::StopVoice(uint64_t voice) {
  if (!mixer_ || !voice) return;
  mixer_->Locked([&](std::vector<MixVoice>& voices) {
    // Only marks the voice, which Mix then skips; LateFrame does the erasing.
    for (auto& v : voices)
      if (v.id == voice) v.stopped = true;
  });
}

void AudioSystem::Advance(float dt) {
  // Play heads move in real time, scaled by pitch; a clip that ends stops its source.
  for (AudioSource* s : sources_) {
    // Uses the magnitude of the pitch, as the mixer does, to keep both play heads at the same
    // speed: 0.016 s at pitch -2 adds 0.032 s.
    double step = static_cast<double>(dt) * std::fabs(s->Pitch());
    if (s->playing_ && s->clip_) {
      s->time_ += step;
      double len = s->clip_->Length();
      if (s->time_ >= len) {
        // A clip of zero length ends here even when looping, which also keeps fmod from a zero
        // divisor.
        if (s->loop_ && len > 0) {
          s->time_ = std::fmod(s->time_, len);
        } else {
          s->playing_ = false;
          s->time_ = 0;
          // With the id cleared, LateFrame no longer lists this voice and the mixer lets it go.
          s->mainVoice_ = 0;
        }
      }
    }
    auto& shots = s->oneShots_;
    for (auto& o : shots) o.time += step;
    shots.erase(std::remove_if(shots.begin(), shots.end(),
                               [](const AudioSource::OneShot& o) { return o.time >= o.clip->Length(); }),
                shots.end());
  }
}

void AudioSystem::LateFrame() {
  // Runs first so that sounds ending in this frame are already missing from the list below.
  // Unscaled time is used because the device plays on regardless of the game's time scale.
  Advance(engine_.time().unscaledDeltaTime());
  if (!mixer_) return;
  // Hand the device this frame's gains, pans and pitches; drop voices that ended.
  struct Params {
    uint64_t id;
    float gain, pan, pitch;
    bool loop;
  };
  std::vector<Params> params;
  for (AudioSource* s : sources_) {
    float g, p;
    SpatialGain(*s, g, p);
    float base = s->Mute() ? 0 : listenerVolume_ * s->Volume() * g;
    if (s->mainVoice_) params.push_back({s->mainVoice_, base, p, s->Pitch(), s->Loop()});
    for (auto& o : s->oneShots_) params.push_back({o.voice, base * o.volumeScale, p, s->Pitch(), false});
  }
  // The binary search below needs the ids in order. Sorting before taking the lock keeps the
  // device thread's wait short.
  std::sort(params.begin(), params.end(), [](const Params& a, const Params& b) { return a.id < b.id; });
  mixer_->Locked([&](std::vector<MixVoice>& voices) {
    for (auto& v : voices) {
      auto it = std::lower_bound(params.begin(), params.end(), v.id, [](const Params& a, uint64_t id) { return a.id < id; });
      if (it == params.end() || it->id != v.id) {
        v.stopped = true;  // its source is gone or finished
        continue;
      }
      v.gain = it->gain;
      v.pan = it->pan;
      v.pitch = it->pitch;
      // Copied each frame, so SetLoop also takes effect on a clip that is already playing.
      v.loop = it->loop;
    }
    voices.erase(std::remove_if(voices.begin(), voices.end(), [](const MixVoice& v) { return v.stopped || v.done; }),
                 voices.end());
  });
}

}  // namespace tc
