// Sources, one-shots, the play record, spatial gain, the mixer and the synthesized sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/audio/audio.h"
#include "platform/audio/audio_mixer.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace tc {
namespace {

// Holds an engine with its audio system and the helpers that the fixture tests share. A test makes
// a source on a named object, plays clips of known length and moves the clock on with Run, then
// compares the source's state, the play records or the computed gain and pan with worked values.
// The mixer, device and synth tests further down do without the fixture: they mix into plain
// buffers, open SDL's audio drivers or examine samples directly. `engine` must be declared before
// `audio`, whose initializer uses it.
struct Audio : ::testing::Test {
  Engine engine;
  AudioSystem& audio = AudioSystem::Install(engine);
  void SetUp() override {
    Console::SetEcho(false);
    Console::Clear();
  }
  AudioSource* Source(const std::string& name, Vector3 at = {}) {
    GameObject* o = engine.CreateObject(name);
    o->transform()->SetPosition(at);
    return o->AddComponent<AudioSource>();
  }
  void Run(float seconds) {
    // Rounded to the nearest whole step of 0.02 s: 0.3 s is 15 frames.
    for (int i = 0; i < static_cast<int>(seconds / 0.02f + 0.5f); ++i) engine.Frame(0.02f);
  }
  // A clip of `seconds` of constant level.
  static std::shared_ptr<AudioClip> Flat(const std::string& name, float seconds, float level = 1) {
    return AudioClip::FromSamples(name, std::vector<float>(static_cast<size_t>(seconds * AudioClip::kSampleRate), level));
  }
};

struct ShotCase {
  float sourceVolume, scale, pitch, recorded;
};

TEST_F(Audio, OneShotsAreRecordedWithVolumeAndPitch) {
  // The recorded volume is source volume times scale, 0.5 x 0.5 = 0.25, and never below 0: 0.8 x
  // -2 would be -1.6 and is recorded as 0. The pitch goes in unchanged.
  const ShotCase cases[] = {
      {1.0f, 0.7f, 1.0f, 0.7f},   // a button click at 0.7
      {0.5f, 0.5f, 1.2f, 0.25f},  // quieter source, higher pitch
      {1.0f, 1.0f, 0.8f, 1.0f},
      {0.8f, -2.0f, 1.0f, 0.0f},  // a negative scale is silence, not a negative gain
  };
  auto click = AudioClip::SynthClick();
  for (const auto& c : cases) {
    // Sources from earlier rows stay in the engine, but their records go, so each row finds
    // exactly one.
    audio.ClearRecords();
    AudioSource* s = Source("GameManager", {1, 2, 3});
    s->SetVolume(c.sourceVolume);
    s->SetPitch(c.pitch);
    // Moves the clock off zero, so that the record's time is compared with a real value.
    engine.Frame(0.02f);
    s->PlayOneShot(click, c.scale);
    ASSERT_EQ(audio.Records().size(), 1u);
    const PlayRecord& r = audio.Records()[0];
    EXPECT_EQ(r.source, "GameManager");
    EXPECT_EQ(r.clip, "click");
    EXPECT_FLOAT_EQ(r.volume, c.recorded);
    EXPECT_FLOAT_EQ(r.pitch, c.pitch);
    EXPECT_TRUE(r.oneShot);
    EXPECT_EQ(r.position, Vector3(1, 2, 3));
    EXPECT_EQ(r.time, engine.time().time());
  }
}

TEST_F(Audio, OneShotsOverlapAndEndOnTheirOwn) {
  AudioSource* s = Source("horn");
  auto shortClip = Flat("short", 0.1f), longClip = Flat("long", 0.5f);
  s->PlayOneShot(shortClip);
  s->PlayOneShot(longClip);
  s->PlayOneShot(shortClip);
  EXPECT_EQ(s->ActiveOneShots(), 3);
  EXPECT_FALSE(s->IsPlaying());  // one-shots are not the main clip
  // At 0.2 s both 0.1 s clips are over and the 0.5 s one still sounds; at 0.6 s it has ended too.
  // The records remain after the sounds are gone.
  Run(0.2f);
  EXPECT_EQ(s->ActiveOneShots(), 1);
  Run(0.4f);
  EXPECT_EQ(s->ActiveOneShots(), 0);
  EXPECT_EQ(audio.Records().size(), 3u);
}

TEST_F(Audio, MainClipPlaysForItsLengthInRealTime) {
  AudioSource* s = Source("engine");
  s->SetClip(Flat("once", 0.5f));
  s->Play();
  EXPECT_TRUE(s->IsPlaying());
  engine.time().timeScale = 0;  // paused games still hear sound (the listener volume mutes it)
  Run(0.3f);
  EXPECT_TRUE(s->IsPlaying());
  Run(0.3f);
  EXPECT_FALSE(s->IsPlaying());
  ASSERT_EQ(audio.Records().size(), 1u);
  EXPECT_FALSE(audio.Records()[0].oneShot);

  // At double pitch the clip is over in half the time; a looping clip never is.
  s->SetPitch(2);
  // 0.5 s at pitch 2 lasts 0.25 s, so 0.3 s is enough to end it.
  s->Play();
  Run(0.3f);
  EXPECT_FALSE(s->IsPlaying());
  s->SetLoop(true);
  s->Play();
  Run(2);
  EXPECT_TRUE(s->IsPlaying());
}

TEST_F(Audio, StopAndDisableSilenceEverything) {
  AudioSource* s = Source("car");
  s->SetClip(Flat("burning", 2));
  s->SetLoop(true);
  s->Play();
  s->PlayOneShot(Flat("hit", 1));
  s->Stop();
  EXPECT_FALSE(s->IsPlaying());
  EXPECT_EQ(s->ActiveOneShots(), 0);

  // Stop is not final: the source plays again, so that the deactivation below has something to
  // silence.
  s->Play();
  s->gameObject()->SetActive(false);
  EXPECT_FALSE(s->IsPlaying());
  // Counted after the accepted plays, so the two refused ones must leave the number as it is.
  size_t before = audio.Records().size();
  s->Play();  // refused on an inactive object
  s->PlayOneShot(Flat("hit", 1));
  EXPECT_EQ(audio.Records().size(), before);
  EXPECT_TRUE(Console::Contains("cannot play while disabled"));
  s->gameObject()->SetActive(true);
  s->PlayOneShot(nullptr);
  EXPECT_TRUE(Console::Contains("without a clip"));
  s->SetClip(nullptr);
  s->Play();  // nothing to play: nothing happens
  EXPECT_FALSE(s->IsPlaying());
}

TEST_F(Audio, SettingsAreClamped) {
  AudioSource* s = Source("s");
  s->SetVolume(3);
  EXPECT_EQ(s->Volume(), 1);
  // NaN compares false with everything, so a plain clamp would let it through; the setter must
  // turn it into 0.
  s->SetVolume(NAN);
  EXPECT_EQ(s->Volume(), 0);
  s->SetSpatialBlend(-1);
  EXPECT_EQ(s->SpatialBlend(), 0);
  audio.SetListenerVolume(2);
  EXPECT_EQ(audio.ListenerVolume(), 1);
  audio.SetListenerVolume(-1);
  EXPECT_EQ(audio.ListenerVolume(), 0);
}

struct SpatialCase {
  const char* what;
  float blend;
  Vector3 at;
  float gain, pan;
};

TEST_F(Audio, DistanceAttenuationAndPanning) {
  GameObject* ear = engine.CreateObject("listener");
  ear->AddComponent<AudioListener>();
  // With a minimum distance of 1 the gain is 1 / distance: 0.25 at 4 and 0.5 at 2. It stays 1
  // inside the minimum and is 0 past the maximum. A partial blend mixes this with the 2-D gain of
  // 1: 0.5 x 1 + 0.5 x 0.25 = 0.625.
  const SpatialCase cases[] = {
      {"2-D ignores distance", 0, {100, 0, 0}, 1, 0},
      {"3-D within the minimum distance", 1, {0, 0, 0.5f}, 1, 0},
      {"3-D at four times the minimum", 1, {0, 0, 4}, 0.25f, 0},
      {"3-D beyond the maximum", 1, {0, 0, 600}, 0, 0},
      {"3-D to the right", 1, {2, 0, 0}, 0.5f, 1},
      {"3-D to the left", 1, {-2, 0, 0}, 0.5f, -1},
      {"half 3-D", 0.5f, {0, 0, 4}, 0.625f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AudioSource* s = Source("src", c.at);
    s->SetSpatialBlend(c.blend);
    float g, p;
    audio.SpatialGain(*s, g, p);
    EXPECT_NEAR(g, c.gain, 1e-5f);
    EXPECT_NEAR(p, c.pan, 1e-5f);
  }
  // The listener turned round: right becomes left.
  ear->transform()->SetRotation(Quaternion::Euler(0, 180, 0));
  AudioSource* s = Source("src", {2, 0, 0});
  s->SetSpatialBlend(1);
  float g, p;
  audio.SpatialGain(*s, g, p);
  EXPECT_NEAR(p, -1, 1e-5f);
}

TEST_F(Audio, RecordIsBounded) {
  AudioSource* s = Source("spam");
  auto clip = Flat("tick", 0.01f);
  // Ten plays beyond the limit force old records out. The checks leave open how many go at once,
  // as long as more than half of the limit stays.
  for (size_t i = 0; i < AudioSystem::kMaxRecords + 10; ++i) s->PlayOneShot(clip);
  EXPECT_LE(audio.Records().size(), AudioSystem::kMaxRecords);
  EXPECT_GT(audio.Records().size(), AudioSystem::kMaxRecords / 2);
}

TEST(AudioMixer, MixesPansPitchesAndEnds) {
  auto clip = AudioClip::FromSamples("flat", std::vector<float>(100, 0.5f));
  std::vector<MixVoice> voices(2);
  voices[0].clip = clip, voices[0].gain = 1, voices[0].pan = 0;
  voices[1].clip = clip, voices[1].gain = 0.5f, voices[1].pan = 1, voices[1].pitch = 2;
  // Samples are interleaved left, right, so frame i sits at 2 * i and 2 * i + 1.
  std::vector<float> out(2 * 40);
  AudioMixer::Mix(voices, out.data(), 40, AudioClip::kSampleRate);
  // Panning keeps equal power: a centred voice gets cos(45 degrees), about 0.707, on each side, so
  // 0.5 becomes about 0.354. The other voice is fully right and adds 0.5 x 0.5 = 0.25 there.
  const float centre = 0.5f * std::cos(kPi / 4);
  EXPECT_NEAR(out[0], centre, 1e-5f);              // left: only the centred voice
  EXPECT_NEAR(out[1], centre + 0.25f, 1e-5f);      // right: both
  EXPECT_NEAR(voices[0].position, 40, 1e-9);
  EXPECT_NEAR(voices[1].position, 80, 1e-9);       // twice as fast at pitch 2
  // The second pass would take the fast voice from 80 to 160, past the end, while the other only
  // reaches 80 of 100.
  AudioMixer::Mix(voices, out.data(), 40, AudioClip::kSampleRate);
  EXPECT_TRUE(voices[1].done);                     // ran past its 100 samples
  EXPECT_FALSE(voices[0].done);
  // Loud voices are clipped, not wrapped.
  voices[0].gain = 10;
  voices[0].position = 0;
  AudioMixer::Mix(voices, out.data(), 10, AudioClip::kSampleRate);
  EXPECT_EQ(out[0], 1.0f);
}

TEST(AudioMixer, LoopingVoiceWraps) {
  std::vector<float> ramp(10);
  for (int i = 0; i < 10; ++i) ramp[static_cast<size_t>(i)] = static_cast<float>(i) / 10;
  std::vector<MixVoice> voices(1);
  voices[0].clip = AudioClip::FromSamples("ramp", ramp);
  voices[0].gain = 1;
  voices[0].pan = -1;  // all left
  voices[0].loop = true;
  std::vector<float> out(2 * 25);
  AudioMixer::Mix(voices, out.data(), 25, AudioClip::kSampleRate);
  EXPECT_FALSE(voices[0].done);
  // Frame 12 of a 10-sample loop reads sample 2 again, at full level on the left and nothing on
  // the right.
  EXPECT_NEAR(out[2 * 12], ramp[2], 1e-5f);
  EXPECT_NEAR(out[2 * 12 + 1], 0, 1e-5f);
}

TEST(AudioDevice, DummyDriverOpensAMissingOneRunsSilent) {
  Console::SetEcho(false);
  Console::Clear();
  {
    Engine e;
    AudioSystem& a = AudioSystem::Install(e);
    // SDL takes the driver's name from the environment when audio starts, so it must be set before
    // OpenDevice. The last argument overwrites an earlier value, which lets the second half switch
    // drivers.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(a.OpenDevice());
    EXPECT_FALSE(a.HasDevice());
    EXPECT_TRUE(Console::Contains("the game runs silent"));
    // Silent, the game still plays sounds and keeps time.
    GameObject* o = e.CreateObject("s");
    auto* s = o->AddComponent<AudioSource>(AudioClip::SynthHorn());
    s->Play();
    e.Frame(0.02f);
    EXPECT_TRUE(s->IsPlaying());
  }
  // SDL's dummy driver needs no sound hardware, so the open can succeed on any machine.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Engine e;
  AudioSystem& a = AudioSystem::Install(e);
  ASSERT_TRUE(a.OpenDevice());
  GameObject* o = e.CreateObject("s");
  auto* s = o->AddComponent<AudioSource>(AudioClip::SynthEngine());
  // Looping keeps the source playing through the five frames whatever the clip's length.
  s->SetLoop(true);
  s->Play();
  s->PlayOneShot(AudioClip::SynthHit());
  for (int i = 0; i < 5; ++i) e.Frame(0.02f);
  EXPECT_TRUE(s->IsPlaying());
  a.CloseDevice();
  EXPECT_FALSE(a.HasDevice());
}

TEST(Synth, GameSoundsAreRealAndRepeatable) {
  const GameSounds& g = GameSounds::Get();
  for (const auto& clip : {g.engine, g.horn, g.hitSoft, g.hitHard, g.click, g.nextPrev, g.fuel, g.burning,
                           g.missionComplete, g.missionFailed}) {
    ASSERT_TRUE(clip);
    SCOPED_TRACE(clip->Name());
    EXPECT_GT(clip->Length(), 0.01f);
    float peak = 0, energy = 0;
    for (float v : clip->Samples()) {
      peak = std::max(peak, std::fabs(v));
      energy += v * v;
    }
    EXPECT_LE(peak, 1.0f);
    // A mean square above 1e-4 means an RMS level above 0.01.
    EXPECT_GT(energy / static_cast<float>(clip->SampleCount()), 1e-4f);  // not silence
  }
  // Looping clips join without a jump.
  for (const auto& loop : {g.engine, g.burning}) {
    const auto& s = loop->Samples();
    // The jump from the last sample to the first is no bigger than the usual step inside the clip.
    float usual = 0;
    for (size_t i = 1; i < s.size(); ++i) usual = std::max(usual, std::fabs(s[i] - s[i - 1]));
    EXPECT_LE(std::fabs(s.front() - s.back()), usual) << loop->Name();
  }
  // The name has no effect on the samples and equal settings give identical ones, so the synthesis
  // must not draw on a changing random state.
  EXPECT_EQ(AudioClip::SynthHit("a", 0.3f)->Samples(), AudioClip::SynthHit("b", 0.3f)->Samples());
  EXPECT_NE(AudioClip::SynthHit("a", 0.1f)->Samples(), AudioClip::SynthHit("b", 0.9f)->Samples());
}

TEST(Synth, BadClipsAreRefused) {
  Console::SetEcho(false);
  EXPECT_FALSE(AudioClip::FromSamples("bad", {0.1f}, 0));
  // The low rate of 1000 keeps the buffer small: ten extra samples put the clip just 0.01 s over
  // the limit.
  EXPECT_FALSE(AudioClip::FromSamples("huge", std::vector<float>(static_cast<size_t>(AudioClip::kMaxSeconds * 1000 + 10)), 1000));
  auto c = AudioClip::FromSamples("nan", {NAN, 0.5f, INFINITY});
  ASSERT_TRUE(c);
  // Non-finite samples become silence and the clip is still accepted, unlike a zero rate or an
  // excessive length, which give no clip.
  EXPECT_EQ(c->Samples()[0], 0.0f);
  EXPECT_EQ(c->Samples()[2], 0.0f);
  EXPECT_FALSE(AudioClip::LoadWav("/nonexistent/file.wav"));
}

}  // namespace
}  // namespace tc
