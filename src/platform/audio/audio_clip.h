#pragma once
// Sounds in memory: mono float samples. The game's own sounds (engine, horn, hits, clicks, fuel)
// are synthesized here at start-up, so the game ships no audio files.
#include <memory>
#include <string>
#include <vector>

namespace tc {

class AudioClip {
 public:
  static constexpr int kSampleRate = 44100;
  // Longest clip accepted from a file or generator (a bad file must not fill the memory).
  static constexpr float kMaxSeconds = 120.0f;

  AudioClip(std::string name, std::vector<float> samples, int sampleRate = kSampleRate);
  static std::shared_ptr<AudioClip> FromSamples(std::string name, std::vector<float> samples,
                                                int sampleRate = kSampleRate);
  // A WAV file (any format SDL reads, mixed to mono at kSampleRate); null with a console line on error.
  static std::shared_ptr<AudioClip> LoadWav(const std::string& path);

  enum class Wave { Sine, Square, Saw, Triangle, Noise };
  // A plain tone with a short fade in and out.
  static std::shared_ptr<AudioClip> SynthTone(std::string name, float hz, float seconds, Wave wave = Wave::Sine,
                                              float amplitude = 0.5f);
  // An engine hum that loops without a click; pitch it up with the revs.
  static std::shared_ptr<AudioClip> SynthEngine(std::string name = "engine");
  // A two-tone car horn.
  static std::shared_ptr<AudioClip> SynthHorn(std::string name = "horn");
  // A crash: a noise burst with a low thump, decaying fast. `hardness` 0..1 brightens it.
  static std::shared_ptr<AudioClip> SynthHit(std::string name = "hit", float hardness = 0.5f);
  // A short button click.
  static std::shared_ptr<AudioClip> SynthClick(std::string name = "click");
  // Fuel pouring in: a rising bubbly tone.
  static std::shared_ptr<AudioClip> SynthFuel(std::string name = "fuel");
  // A fire's crackle that loops.
  static std::shared_ptr<AudioClip> SynthBurning(std::string name = "burning");
  // A rising (success) or falling (failure) three-note jingle.
  static std::shared_ptr<AudioClip> SynthJingle(std::string name, bool rising);

  const std::string& Name() const { return name_; }
  int SampleRate() const { return rate_; }
  const std::vector<float>& Samples() const { return samples_; }
  size_t SampleCount() const { return samples_.size(); }
  float Length() const { return rate_ > 0 ? static_cast<float>(samples_.size()) / rate_ : 0; }

 private:
  std::string name_;
  std::vector<float> samples_;
  int rate_;
};

// The game's sound set, synthesized once per process.
struct GameSounds {
  std::shared_ptr<AudioClip> engine, horn, hitSoft, hitHard, click, nextPrev, fuel, burning, missionComplete,
      missionFailed;
  static const GameSounds& Get();
};

}  // namespace tc
