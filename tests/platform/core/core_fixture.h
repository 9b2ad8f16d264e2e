#pragma once
// Small building blocks shared by the engine-core tests: a component that writes every call it
// gets into a journal, and a fixture with a quiet console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace tc::test {

constexpr float kFrame = 1.0f / 60.0f;

using Journal = std::vector<std::string>;

// Appends "<tag>.<call>" to a journal for each lifecycle call.
class Recorder : public ComponentT<Recorder> {
 public:
  Recorder() = default;
  Recorder(Journal* journal, std::string tag) : journal_(journal), tag_(std::move(tag)) {}

  void Awake() override { Note("Awake"); }
  void Start() override { Note("Start"); }
  void Update() override { Note("Update"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnEnable() override { Note("OnEnable"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }

  int Count(const std::string& call) const {
    int n = 0;
    for (auto& e : *journal_)
      if (e == tag_ + "." + call) ++n;
    return n;
  }
  const std::string& Tag() const { return tag_; }

 private:
  void Note(const char* call) {
    if (journal_) journal_->push_back(tag_ + "." + call);
  }
  Journal* journal_ = nullptr;
  std::string tag_;
};

// Counts per-frame and physics-step calls without a journal.
class Counter : public ComponentT<Counter> {
 public:
  int updates = 0, fixedUpdates = 0, lateUpdates = 0;
  void Update() override { ++updates; }
  void FixedUpdate() override { ++fixedUpdates; }
  void LateUpdate() override { ++lateUpdates; }
};

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Console::SetEcho(false);
    Console::Clear();
  }
  void TearDown() override { Console::Clear(); }

  // Runs n frames of the given real length.
  static void Run(Engine& e, int frames, float dt = kFrame) {
    for (int i = 0; i < frames; ++i) e.Frame(dt);
  }
};

}  // namespace tc::test
