// IAS_Handler: loading a banner slot's image from the manager and opening its address.
#include "promo/ias_handler.h"

#include "platform/core/log.h"
#include "promo/ias_manager.h"

namespace tc {

namespace {
// False without a manager, so callers may use m once this has returned true.
bool SetReady(const IAS_Manager* m, bool backscreen) {
  return m && (backscreen ? m->Backscreen_IASReady() : m->Main_IASReady());
}
// Without a manager this is 0, the starting value of seenRebuild_, so Update sees no change.
int Rebuilds(const IAS_Manager* m, bool backscreen) {
  return m ? (backscreen ? m->BackscreenRebuilds() : m->MainRebuilds()) : 0;
}
}  // namespace

void IAS_Handler::Awake() {
  TextureIas = gameObject()->GetComponent<RawImage>();
  if (!textureSet && TextureIas) TextureIas->SetColor({1, 1, 1, 0});
}

void IAS_Handler::Start() {
  if (!textureSet) LoadTexture();
}

// A new count only clears textureSet; the load follows in the next Update. The count moves when a
// rebuild is finished, so the old image stays up while the new set is being built.
void IAS_Handler::Update() {
  if (!textureSet) LoadTexture();
  IAS_Manager* m = IAS_Manager::Instance;
  const int rebuilds = Rebuilds(m, backscreen_ad);
  if (rebuilds != seenRebuild_) {
    seenRebuild_ = rebuilds;
    LastUpdated = static_cast<float>(engine().time().time());
    textureSet = false;
  }
}

void IAS_Handler::LoadTexture() {
  IAS_Manager* m = IAS_Manager::Instance;
  if (!SetReady(m, backscreen_ad) || !TextureIas) return;
  const int rebuild = Rebuilds(m, backscreen_ad);
  // Keeps Update from asking for a missing image every frame. The starting value -1 matches no
  // count, so the first attempt goes through.
  if (missingRebuild_ == rebuild) return;
  std::shared_ptr<Texture> t = m->GetAdTexture(bannerID, backscreen_ad);
  if (!t) {
    // No image in this set (it failed, or the screen has no banner): nothing to show or click.
    missingRebuild_ = rebuild;
    TextureIas->SetTexture(nullptr);
    TextureIas->SetColor({1, 1, 1, 0});
    return;
  }
  TextureIas->SetTexture(std::move(t));
  textureSet = true;
  TextureIas->SetColor({1, 1, 1, 1});
}

void IAS_Handler::FncBtnPress() {
  Console::Log(gameObject()->Name() + ": I am clicked.");
  IAS_Manager* m = IAS_Manager::Instance;
  // Clicks do nothing while the set is being rebuilt.
  if (!SetReady(m, backscreen_ad)) return;
  const std::string url = m->GetAdURL(bannerID, backscreen_ad);
  if (!url.empty()) engine().application().OpenURL(url);
}

bool IAS_Handler::CallOperation(std::string_view name, const OpArg&) {
  if (name == "FncBtnPress") FncBtnPress();
  else if (name == "LoadTexture") LoadTexture();
  else return false;
  return true;
}

void IAS_Handler::RemapReferences(const CloneMap& map) { TextureIas = map.MapAs(TextureIas); }

}  // namespace tc
