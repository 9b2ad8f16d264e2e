#pragma once
// IAS_Handler: one cross-promotion banner slot on a screen. It sits on a raw-image widget with a
// button: invisible until its set is ready, it takes the set's banner number `bannerID` and
// reloads it whenever the set is rebuilt; a click opens the banner's address.
#include <string>

#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace tc {

class IAS_Handler : public ComponentT<IAS_Handler> {
 public:
  // --- scene settings -------------------------------------------------------------------------------
  int bannerID = 1;
  bool backscreen_ad = false;

  bool textureSet = false;
  float LastUpdated = 0;
  RawImage* TextureIas = nullptr;

  void Awake() override;
  void Start() override;
  void Update() override;
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void RemapReferences(const CloneMap& map) override;

  void LoadTexture();
  void FncBtnPress();

 private:
  // The rebuild of the set this slot last took (a count, not a time: a frozen game's clock
  // stands still while the set is rebuilt).
  int seenRebuild_ = 0;
  // The rebuild whose image was missing: not asked for again until the next one.
  int missingRebuild_ = -1;
};

}  // namespace tc
