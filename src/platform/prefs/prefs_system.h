#pragma once
// Commits the preferences written during a frame at the end of that frame, in one transaction:
// a game killed between frames loses nothing, one killed during a frame loses that frame only.
#include "platform/core/engine.h"

namespace tc {

class PrefsSystem : public EngineSystem {
 public:
  ~PrefsSystem() override;  // commits what components wrote while the engine shut down
  void LateFrame() override;
  // Counts commits that wrote something (frames without writes do not touch the file).
  long long Commits() const { return commits_; }

 private:
  long long commits_ = 0;
};

}  // namespace tc
