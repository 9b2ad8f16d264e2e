#pragma once
// Makes the preferences written during a frame durable at the end of that frame, together: a
// game killed between frames loses nothing, one killed during a frame loses that frame only.
// The store journals each such frame; every `foldInterval` seconds of real time (and whenever
// the journal fills up, and at shutdown) the journal is folded into the store file, so that the
// file itself is never far behind.
#include "platform/core/engine.h"

namespace tc {

class PrefsSystem : public EngineSystem {
 public:
  explicit PrefsSystem(Engine& engine) : engine_(engine) {}
  ~PrefsSystem() override;  // folds what components wrote while the engine shut down
  void LateFrame() override;
  // Counts frames whose writes were made durable (frames without writes do not touch the files).
  long long Commits() const { return commits_; }

  double foldInterval = 10.0;

 private:
  Engine& engine_;
  long long commits_ = 0;
  long long foldsSeen_ = 0;
  double lastFold_ = 0;  // real time of the latest fold this system saw
};

}  // namespace tc
