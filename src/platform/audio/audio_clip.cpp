/*
 * Turns WAV files and small synthesis formulas into mono float clips. Every route ends in
 * FromSamples, which enforces the length limit and cleans the samples. The generators fill a
 * buffer sample by sample, shape it with the filter, loop, level and fade helpers, and then hand
 * it over. The order of those helpers matters, because each works on what the previous one left.
 * GameSounds runs the generators once and keeps the results.
 */
#include "platform/audio/audio_clip.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/log.h"
#include "platform/core/math.h"
#include "platform/core/random.h"

namespace tc {

AudioClip::AudioClip(std::string name, std::vector<float> samples, int sampleRate)
    : name_(std::move(name)), samples_(std::move(samples)), rate_(sampleRate > 0 ? sampleRate : kSampleRate) {}

// Returns null for a rate of zero or below, or for more than 120 s of samples (5,292,000 at 44100
// Hz), so callers with outside data must check the result.
std::shared_ptr<AudioClip> AudioClip::FromSamples(std::string name, std::vector<float> samples, int sampleRate) {
  if (sampleRate <= 0 || static_cast<double>(samples.size()) > kMaxSeconds * sampleRate) {
    Console::Error("AudioClip " + name + ": " + std::to_string(samples.size()) + " samples at " +
                   std::to_string(sampleRate) + " Hz is not a clip we accept");
    return nullptr;
  }
  // One NaN or infinity would spread into whatever the mixer adds it to, so such samples become
  // silence.
  for (float& s : samples)
    if (!std::isfinite(s)) s = 0;
  return std::make_shared<AudioClip>(std::move(name), std::move(samples), sampleRate);
}

std::shared_ptr<AudioClip> AudioClip::LoadWav(const std::string& path) {
  SDL_AudioSpec wav;
  Uint8* buf = nullptr;
  Uint32 len = 0;
  if (!SDL_LoadWAV(path.c_str(), &wav, &buf, &len)) {
    Console::Error("AudioClip: cannot read " + path + " (" + SDL_GetError() + ")");
    return nullptr;
  }
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, wav.format, wav.channels, wav.freq, AUDIO_F32SYS, 1, kSampleRate) < 0) {
    Console::Error("AudioClip: cannot convert " + path + " (" + SDL_GetError() + ")");
    SDL_FreeWAV(buf);
    return nullptr;
  }
  // Bytes divided by bytes per frame, then by frames per second: 16-bit stereo has 4 bytes per
  // frame, so 176,400 bytes at 44100 Hz are 1 s. The max calls keep a zero channel count or rate
  // from dividing by zero. The check comes before the work buffer is allocated, as that can be
  // several times larger than the file's data.
  double seconds = static_cast<double>(len) / (SDL_AUDIO_BITSIZE(wav.format) / 8 * std::max<int>(1, wav.channels)) /
                   std::max(1, wav.freq);
  if (seconds > kMaxSeconds) {
    Console::Error("AudioClip: " + path + " is longer than " + std::to_string(static_cast<int>(kMaxSeconds)) + " s");
    SDL_FreeWAV(buf);
    return nullptr;
  }
  // SDL converts in place and may need up to len × len_mult bytes on the way, so the buffer has
  // that size from the start.
  std::vector<Uint8> work(static_cast<size_t>(len) * static_cast<size_t>(cvt.len_mult));
  std::copy(buf, buf + len, work.begin());
  SDL_FreeWAV(buf);
  cvt.buf = work.data();
  cvt.len = static_cast<int>(len);
  if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) {
    Console::Error("AudioClip: cannot convert " + path + " (" + SDL_GetError() + ")");
    return nullptr;
  }
  // Without a conversion the data is already mono float at the right rate, and its size is simply
  // the loaded length.
  size_t bytes = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : len;
  std::vector<float> samples(bytes / sizeof(float));
  std::memcpy(samples.data(), work.data(), samples.size() * sizeof(float));
  return FromSamples(path, std::move(samples), kSampleRate);
}

// --- synthesis ----------------------------------------------------------------------------------

namespace {
constexpr float kRate = static_cast<float>(AudioClip::kSampleRate);

std::vector<float> Buffer(float seconds) {
  return std::vector<float>(static_cast<size_t>(std::max(0.0f, seconds) * kRate));
}

// `phase` counts cycles, not radians, and only its fraction is used. Triangle, for example, gives
// -1 at 0, 0 at 0.25, 1 at 0.5 and 0 at 0.75. Noise ignores the phase and draws a new value on
// each call.
float WaveAt(AudioClip::Wave w, float phase, Random& rnd) {
  float f = phase - std::floor(phase);
  switch (w) {
    case AudioClip::Wave::Sine: return std::sin(2 * kPi * f);
    case AudioClip::Wave::Square: return f < 0.5f ? 1.0f : -1.0f;
    case AudioClip::Wave::Saw: return 2 * f - 1;
    case AudioClip::Wave::Triangle: return f < 0.5f ? 4 * f - 1 : 3 - 4 * f;
    case AudioClip::Wave::Noise: return rnd.Range(-1.0f, 1.0f);
  }
  return 0;
}

// Short linear fades so that clips start and end without a click.
void Fade(std::vector<float>& s, float seconds = 0.005f) {
  // At most half the clip, so the two ramps never overlap. A clip too short to fade gives n = 0,
  // and the loop with its division is skipped.
  size_t n = std::min(s.size() / 2, static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < n; ++i) {
    float g = static_cast<float>(i) / static_cast<float>(n);
    s[i] *= g;
    s[s.size() - 1 - i] *= g;
  }
}

// Makes a clip loop seamlessly by cross-fading its tail into its head (the clip gets shorter).
void MakeLoop(std::vector<float>& s, float seconds) {
  // With n at most a third of the clip, the tail being read and the head being written stay apart.
  size_t n = std::min(s.size() / 3, static_cast<size_t>(seconds * kRate));
  size_t len = s.size() - n;
  for (size_t i = 0; i < n; ++i) {
    float g = static_cast<float>(i) / static_cast<float>(n);
    // At i = 0 the head is exactly s[len], the sample that used to follow the last one kept, so
    // the wrap from end to start continues the old waveform. The weight then moves over to the
    // head's own samples.
    s[i] = s[i] * g + s[len + i] * (1 - g);
  }
  s.resize(len);
}

// One-pole filter: each output moves a fraction `a` of the way to the input. A cutoff of 700 Hz
// gives a ≈ 0.095, and higher cutoffs bring it closer to 1, which lets more through.
void LowPass(std::vector<float>& s, float cutoffHz) {
  float a = 1 - std::exp(-2 * kPi * cutoffHz / kRate);
  float y = 0;
  for (float& v : s) {
    y += a * (v - y);
    v = y;
  }
}

// Scales the loudest sample to `peak`. A silent buffer is left alone, which also avoids dividing
// by zero.
void Normalize(std::vector<float>& s, float peak) {
  float m = 0;
  for (float v : s) m = std::max(m, std::fabs(v));
  if (m > 0)
    for (float& v : s) v *= peak / m;
}
}  // namespace

std::shared_ptr<AudioClip> AudioClip::SynthTone(std::string name, float hz, float seconds, Wave wave, float amplitude) {
  seconds = Mathf::Clamp(seconds, 0.0f, kMaxSeconds);
  auto s = Buffer(seconds);
  Random rnd(7);
  for (size_t i = 0; i < s.size(); ++i) s[i] = amplitude * WaveAt(wave, hz * static_cast<float>(i) / kRate, rnd);
  Fade(s);
  return FromSamples(std::move(name), std::move(s));
}

std::shared_ptr<AudioClip> AudioClip::SynthEngine(std::string name) {
  // 0.55 s, then the last 0.05 s is cross-faded into the start: 0.5 s holding whole cycles of
  // every partial, so the loop point is continuous.
  auto s = Buffer(0.55f);
  Random rnd(11);
  float rumble = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    float t = static_cast<float>(i) / kRate;
    float firing = 0.6f + 0.4f * std::sin(2 * kPi * 30 * t);  // cylinder pulses
    // In the 0.5 s that remain, the 60, 120 and 90 Hz partials make 30, 60 and 45 cycles and the
    // 30 Hz pulse 15. Changed frequencies must keep these counts whole.
    float v = 0.55f * std::sin(2 * kPi * 60 * t) + 0.3f * std::sin(2 * kPi * 120 * t + 0.5f) +
              0.15f * WaveAt(Wave::Saw, 90 * t, rnd);
    // Smoothed noise has no period, so the cross-fade alone hides its seam.
    rumble += 0.05f * (rnd.Range(-1.0f, 1.0f) - rumble);
    s[i] = (v * firing + rumble * 0.6f);
  }
  // Looping comes before levelling so that the peak is measured on the samples that stay. There is
  // no Fade, as it would be heard as a dip on each repeat.
  MakeLoop(s, 0.05f);
  Normalize(s, 0.6f);
  return FromSamples(std::move(name), std::move(s));
}

std::shared_ptr<AudioClip> AudioClip::SynthHorn(std::string name) {
  auto s = Buffer(0.7f);
  Random rnd(3);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = static_cast<float>(i) / kRate;
    s[i] = 0.5f * WaveAt(Wave::Square, 392 * t, rnd) + 0.5f * WaveAt(Wave::Square, 494 * t, rnd);
  }
  // Filtering rounds the square waves' hard edges and changes their peak, so levelling follows it;
  // the fade comes last to leave both ends at zero.
  LowPass(s, 2500);
  Normalize(s, 0.5f);
  Fade(s, 0.02f);
  return FromSamples(std::move(name), std::move(s));
}

std::shared_ptr<AudioClip> AudioClip::SynthHit(std::string name, float hardness) {
  hardness = Mathf::Clamp01(hardness);
  auto s = Buffer(0.45f);
  Random rnd(5);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = static_cast<float>(i) / kRate;
    float noise = rnd.Range(-1.0f, 1.0f) * std::exp(-t * 14);
    // The pitch heard is the slope of the phase, 70 - 80t, so the thump falls from 70 Hz to 34 Hz
    // at 0.45 s.
    float thump = std::sin(2 * kPi * (70 - 40 * t) * t) * std::exp(-t * 9);
    s[i] = noise * (0.4f + 0.5f * hardness) + thump * 0.8f;
  }
  // The cutoff rises with hardness: 0.2 gives 2400 Hz and 0.9 gives 6600 Hz.
  LowPass(s, 1200 + 6000 * hardness);
  Normalize(s, 0.8f);
  Fade(s, 0.002f);
  return FromSamples(std::move(name), std::move(s));
}

std::shared_ptr<AudioClip> AudioClip::SynthClick(std::string name) {
  auto s = Buffer(0.04f);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = static_cast<float>(i) / kRate;
    s[i] = 0.5f * std::sin(2 * kPi * 1800 * t) * std::exp(-t * 120);
  }
  Fade(s, 0.001f);
  return FromSamples(std::move(name), std::move(s));
}

std::shared_ptr<AudioClip> AudioClip::SynthFuel(std::string name) {
  auto s = Buffer(1.2f);
  float phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    float t = static_cast<float>(i) / kRate;
    float hz = 300 + 500 * (t / 1.2f) + 80 * std::sin(2 * kPi * 11 * t);  // glugging
    // The frequency changes all the time, so the phase is summed step by step; computing hz × t
    // instead would bend the pitch far from the intended curve.
    phase += hz / kRate;
    s[i] = 0.4f * std::sin(2 * kPi * phase) * (0.6f + 0.4f * std::sin(2 * kPi * 7 * t));
  }
  Fade(s, 0.02f);
  return FromSamples(std::move(name), std::move(s));
}

std::shared_ptr<AudioClip> AudioClip::SynthBurning(std::string name) {
  auto s = Buffer(2.2f);
  Random rnd(13);
  for (size_t i = 0; i < s.size(); ++i) s[i] = rnd.Range(-1.0f, 1.0f) * 0.5f;
  LowPass(s, 700);
  // Crackles: short bright ticks at random moments.
  for (int k = 0; k < 40; ++k) {
    // Stopping 400 samples before the end leaves room for the 300 samples of a tick.
    size_t at = static_cast<size_t>(rnd.Range(0, static_cast<int>(s.size()) - 400));
    for (size_t j = 0; j < 300; ++j) s[at + j] += rnd.Range(-1.0f, 1.0f) * std::exp(-static_cast<float>(j) / 40.0f);
  }
  MakeLoop(s, 0.2f);
  Normalize(s, 0.6f);
  return FromSamples(std::move(name), std::move(s));
}

std::shared_ptr<AudioClip> AudioClip::SynthJingle(std::string name, bool rising) {
  const float up[3] = {523.25f, 659.25f, 783.99f};
  const float down[3] = {392.0f, 329.63f, 261.63f};
  const float* notes = rising ? up : down;
  const float noteLen = 0.16f;
  auto s = Buffer(noteLen * 3 + 0.2f);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = static_cast<float>(i) / kRate;
    // The buffer is 0.2 s longer than the three notes, and the cap lets the last one ring on
    // there: t = 0.6 would give index 3, but stays at 2 with local = 0.28.
    int n = std::min(2, static_cast<int>(t / noteLen));
    float local = t - static_cast<float>(n) * noteLen;
    s[i] = 0.4f * std::sin(2 * kPi * notes[n] * t) * std::exp(-local * 6);
  }
  Fade(s, 0.01f);
  return FromSamples(std::move(name), std::move(s));
}

const GameSounds& GameSounds::Get() {
  // A function-local static is built on the first call, and that call pays for all the synthesis.
  static const GameSounds sounds = [] {
    GameSounds g;
    g.engine = AudioClip::SynthEngine("engine");
    g.horn = AudioClip::SynthHorn("horn");
    g.hitSoft = AudioClip::SynthHit("hit_soft", 0.2f);
    g.hitHard = AudioClip::SynthHit("hit_hard", 0.9f);
    g.click = AudioClip::SynthClick("click");
    g.nextPrev = AudioClip::SynthTone("next_prev", 880, 0.08f, AudioClip::Wave::Triangle, 0.4f);
    g.fuel = AudioClip::SynthFuel("fuel");
    g.burning = AudioClip::SynthBurning("burning");
    g.missionComplete = AudioClip::SynthJingle("mission_complete", true);
    g.missionFailed = AudioClip::SynthJingle("mission_failed", false);
    return g;
  }();
  return sounds;
}

}  // namespace tc
