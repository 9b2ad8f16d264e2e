/*
 * Runs the life of objects and components: creation, cloning, activation, the frame loop, timed
 * calls, routines, scene loads and teardown. A frame runs fixed steps, pending Starts, Update, due
 * invokes, routines, LateUpdate, the systems, end-of-frame routines and then queued destructions.
 * Destruction and scene loads asked for during a frame wait for its end, because the passes walk
 * the component list by index. A component torn down leaves a null in that list until a later
 * sweep. Methods that run callbacks first make their engine the current one, so the callbacks
 * reach the right engine through Current.
 */
#include "platform/core/engine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/core/log.h"

namespace tc {
namespace {
// Null until the first engine is built. A new engine takes it over, and CurrentScope swaps it for
// the length of a call.
Engine* g_current = nullptr;

// Engines alive in this process, oldest first (tests and tools may run several).
std::vector<Engine*>& LiveEngines() {
  static std::vector<Engine*> engines;
  return engines;
}

// Ignores case. The size test comes first because the comparison reads as many characters of s as
// the prefix has, and the casts are needed because tolower is undefined for negative char values.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// Makes an engine current for the duration of a call and restores the previous one after.
struct CurrentScope {
  // Scopes nest, as when a callback inside one engine's frame calls another engine, and unwind in
  // reverse order, so the caller gets its own engine back.
  Engine* saved;
  explicit CurrentScope(Engine* e) : saved(g_current) { g_current = e; }
  ~CurrentScope() { g_current = saved; }
};
}  // namespace

// ---------------------------------------------------------------------------------------------
// Application

bool Application::IsAllowedURL(std::string_view url) {
  // No spaces, control characters or quoting characters: the address goes to an opener as one
  // argument, and nothing that could split or escape it is let through.
  for (char ch : url) {
    // Read as unsigned so that bytes of 0x80 and up, as in UTF-8 text, do not turn negative and
    // fail the test for 0x20 and below.
    auto u = static_cast<unsigned char>(ch);
    if (u <= 0x20 || u == 0x7f || ch == '"' || ch == '\'' || ch == '`' || ch == '\\') return false;
  }
  for (std::string_view scheme : {"http://", "https://", "market://"})
    if (StartsWith(url, scheme) && url.size() > scheme.size()) return true;
  return false;
}

bool Application::OpenURL(const std::string& url) {
  if (!IsAllowedURL(url)) {
    Console::Warning("OpenURL refused an address that is not http, https or a store page: " + url);
    return false;
  }
  // Recorded before the opener runs and even when none is set, so a true result means the address
  // was accepted, not that anything opened it.
  openedUrls_.push_back(url);
  if (urlOpener) urlOpener(url);
  return true;
}

// ---------------------------------------------------------------------------------------------
// StateHasher

void StateHasher::Add(const void* data, size_t n) {
  // The running value carries over from call to call with no length mixed in, so the same bytes
  // give the same hash whether they come in one call or several. Their order matters.
  auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    h_ ^= p[i];
    h_ *= 1099511628211ull;
  }
}

std::string StateHasher::Hex() const {
  // Sixteen digits and the terminator. Zero padding keeps the width fixed, so 255 gives
  // 00000000000000ff.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h_));
  return buf;
}

// ---------------------------------------------------------------------------------------------
// Engine: construction

Engine::Engine(EngineConfig config) : config_(std::move(config)), random_(config_.seed) {
  if (!config_.layerTablePath.empty()) layers_.Load(config_.layerTablePath);
  LiveEngines().push_back(this);
  g_current = this;
}

Engine::~Engine() {
  Engine* saved = g_current;
  // The OnDestroy calls below must find this engine through Current, whichever engine was current
  // when the destructor began.
  g_current = this;
  shuttingDown_ = true;
  // Routine frames are freed while the components still exist, because locals held in a frame may
  // refer to them.
  for (auto& r : routines_) DestroyRoutineFrame(r.handle);
  routines_.clear();
  invokes_.clear();
  // Objects are torn down children first so that OnDestroy sees a whole parent. OnDestroy may
  // create objects; those are freed without calls, and destruction requests are ignored.
  std::vector<GameObject*> live;
  live.reserve(objects_.size());
  for (auto& o : objects_) live.push_back(o.get());
  // Newest to oldest, over a copy of the pointers, since an OnDestroy that creates an object can
  // make objects_ reallocate. Unlike DestroyNow, this path calls no OnDisable.
  for (auto it = live.rbegin(); it != live.rend(); ++it)
    for (size_t i = 0; i < (*it)->components_.size(); ++i) {
      Component* c = (*it)->components_[i].get();
      if (c->awoken_ && !c->destroyed_) {
        c->destroyed_ = true;
        c->OnDestroy();
      }
    }
  for (auto& o : objects_)
    for (auto& s : systems_) s->OnObjectDestroyed(o.get());
  objects_.clear();
  templates_.clear();
  // Systems go after the objects and templates, so a component destructor that calls into one
  // still finds it.
  systems_.clear();
  // Hand "current" back to an engine that is still alive (never leave a dangling pointer).
  auto& engines = LiveEngines();
  engines.erase(std::remove(engines.begin(), engines.end(), this), engines.end());
  // The saved pointer is only compared, not followed, as that engine may be gone. If it is gone or
  // is this engine, the newest one left takes over: with A, B and C alive and C current,
  // destroying C makes B current.
  if (saved != this && std::find(engines.begin(), engines.end(), saved) != engines.end())
    g_current = saved;
  else
    g_current = engines.empty() ? nullptr : engines.back();
}

// Ends the process rather than return null, so code that may run without an engine must ask
// HasCurrent first.
Engine& Engine::Current() {
  if (!g_current) {
    std::fprintf(stderr, "fatal: no engine is running\n");
    std::abort();
  }
  return *g_current;
}

bool Engine::HasCurrent() { return g_current != nullptr; }

// ---------------------------------------------------------------------------------------------
// Objects

GameObject* Engine::NewObject(std::string name, bool isTemplate) {
  // The id counter moves on with each object, so an id kept from a freed object does not match a
  // newer one that happens to reuse its memory.
  auto obj = std::unique_ptr<GameObject>(new GameObject(this, nextId_++, std::move(name), isTemplate));
  GameObject* raw = obj.get();
  byId_[raw->id_] = raw;
  // A template made while a scene is active goes with that scene at the next load, unless its root
  // is marked to survive. One made while activeScene_ is negative stays.
  raw->ofScene_ = isTemplate && activeScene_ >= 0;
  (isTemplate ? templates_ : objects_).push_back(std::move(obj));
  return raw;
}

GameObject* Engine::CreateObject(std::string name, Transform* parent) {
  // A child of a template is part of the template: kept out of the scene and copied with it.
  GameObject* o = NewObject(std::move(name), parent && parent->gameObject()->IsTemplate());
  if (parent) o->transform()->SetParent(parent, false);
  return o;
}

GameObject* Engine::CreateTemplate(std::string name) { return NewObject(std::move(name), true); }

// Copies the subtree without waking anything. The callers run RemapReferences once the whole map
// is filled, because a component may refer to a part of the tree that is copied after it, and call
// AwakeTree last.
GameObject* Engine::CloneTree(const GameObject* original, CloneMap& map, Transform* parent) {
  // Copied under a template, the copy joins that template.
  const bool asTemplate = parent && parent->gameObject()->IsTemplate();
  GameObject* copy = NewObject(original->name_, asTemplate);
  copy->tag_ = original->tag_;
  copy->layer_ = original->layer_;
  copy->active_ = original->active_;
  copy->transform_.localPosition_ = original->transform_.localPosition_;
  copy->transform_.localRotation_ = original->transform_.localRotation_;
  copy->transform_.localScale_ = original->transform_.localScale_;
  if (parent) {
    copy->transform_.parent_ = parent;
    parent->children_.push_back(&copy->transform_);
  }
  map.objects_[original] = copy;
  for (auto& c : original->components_) {
    if (c->destroyed_) continue;
    std::unique_ptr<Component> cc = c->Clone();
    cc->owner_ = copy;
    // Whatever state Clone carried over is cleared, so the copy goes through its own Awake,
    // OnEnable and Start.
    cc->awoken_ = cc->started_ = cc->destroyed_ = cc->onEnableCalled_ = cc->startQueued_ = false;
    map.components_[c.get()] = cc.get();
    // Components of a template copy stay out of the engine-wide list, so the frame passes do not
    // visit them.
    if (!asTemplate) components_.push_back(cc.get());
    copy->components_.push_back(std::move(cc));
  }
  for (Transform* ch : original->transform_.children_) CloneTree(ch->gameObject(), map, &copy->transform_);
  return copy;
}

void Engine::AwakeTree(GameObject* obj) {
  // An inactive object ends the walk for its whole subtree; its components are woken when
  // OnActiveChanged reaches them. The loops read the sizes again at each turn because an Awake may
  // add components or children.
  if (obj->template_ || !obj->ActiveInHierarchy()) return;
  for (size_t i = 0; i < obj->components_.size(); ++i) ActivateComponent(obj->components_[i].get());
  for (size_t i = 0; i < obj->transform_.children_.size(); ++i)
    AwakeTree(obj->transform_.children_[i]->gameObject());
}

GameObject* Engine::Instantiate(const GameObject* original, const Vector3& position, const Quaternion& rotation) {
  if (!original) {
    Console::Error("Instantiate: the object to copy is missing");
    return nullptr;
  }
  CurrentScope scope(this);
  CloneMap map;
  GameObject* copy = CloneTree(original, map, nullptr);
  // The copy has no parent here, so its local place is its place in the world. The scale stays
  // that of the original.
  copy->transform_.localPosition_ = position;
  copy->transform_.localRotation_ = rotation;
  // Must come before AwakeTree, or an Awake would follow references that still lead into the
  // original.
  for (auto& [orig, cc] : map.components_) cc->RemapReferences(map);
  AwakeTree(copy);
  return copy;
}

GameObject* Engine::Instantiate(const GameObject* original, Transform* parent, const Vector3& localPosition,
                                const Quaternion& localRotation) {
  if (!original) {
    Console::Error("Instantiate: the object to copy is missing");
    return nullptr;
  }
  CurrentScope scope(this);
  CloneMap map;
  GameObject* copy = CloneTree(original, map, parent);
  copy->transform_.localPosition_ = localPosition;
  copy->transform_.localRotation_ = localRotation;
  // The copy is placed, linked to its parent and remapped before any Awake runs. Under a template
  // AwakeTree returns at once, so the copy stays asleep.
  for (auto& [orig, cc] : map.components_) cc->RemapReferences(map);
  AwakeTree(copy);
  return copy;
}

// Can be called repeatedly, because a flag guards each stage: Awake runs once in a component's
// life, OnEnable once for each time it becomes enabled. Awake runs even with enabled_ off;
// OnEnable and the queue for Start wait until it is on.
void Engine::ActivateComponent(Component* c) {
  if (c->destroyed_ || !c->owner_->ActiveInHierarchy() || c->owner_->destroyed_) return;
  if (!c->awoken_) {
    // Set before the call, so an Awake that switches its own component on does not run Awake a
    // second time. enabled_ is read afterwards, so an Awake that switches it off gets no OnEnable.
    c->awoken_ = true;
    c->Awake();
  }
  if (c->enabled_ && !c->onEnableCalled_ && !c->destroyed_) {
    c->onEnableCalled_ = true;
    c->OnEnable();
    // Queued once, found by its flag: a town spawning thousands of cars between two frames
    // does not search a list that long for every component.
    if (!c->started_ && !c->startQueued_) {
      c->startQueued_ = true;
      startPending_.push_back(c);
    }
  }
}

void Engine::OnComponentAdded(Component* c) {
  CurrentScope scope(this);
  components_.push_back(c);
  ActivateComponent(c);
}

void Engine::OnComponentEnabledChanged(Component* c, bool enabled) {
  CurrentScope scope(this);
  // Nothing is called on an inactive object: ActivateComponent reads enabled_ when the object
  // becomes active.
  if (!c->owner_->ActiveInHierarchy() || c->destroyed_) return;
  if (enabled) {
    ActivateComponent(c);
  } else if (c->onEnableCalled_) {
    // Cleared before the call, so that an OnDisable that leads back here does not run twice.
    // OnDisable is thus paired with an earlier OnEnable.
    c->onEnableCalled_ = false;
    c->OnDisable();
  }
}

void Engine::OnActiveChanged(GameObject* root, bool nowActive) {
  CurrentScope scope(this);
  // Visit the subtree; children whose own flag is off stay inactive either way.
  std::vector<GameObject*> stack{root};
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    // The root is exempt, since the flag of a root just switched off would end the walk before its
    // components got OnDisable.
    if (o != root && !o->active_) continue;
    for (size_t i = 0; i < o->components_.size(); ++i) {
      Component* c = o->components_[i].get();
      if (nowActive) {
        // If an ancestor of the root is still inactive, ActivateComponent turns the component
        // away, so no check is needed here.
        ActivateComponent(c);
      } else if (c->onEnableCalled_) {
        c->onEnableCalled_ = false;
        c->OnDisable();
      }
    }
    for (Transform* ch : o->transform_.children_) stack.push_back(ch->gameObject());
  }
}

void Engine::Destroy(GameObject* obj) {
  if (!obj || obj->destroyed_ || obj->template_ || shuttingDown_) return;
  std::vector<GameObject*> stack{obj};
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    // The mark counts at once: Find, Objects and StateHash pass over the tree although its
    // OnDestroy calls may come later.
    o->destroyed_ = true;
    for (Transform* ch : o->transform_.children_) stack.push_back(ch->gameObject());
  }
  // The root alone is queued, since DestroyNow collects the subtree again. Outside a frame the
  // object is already freed when this method returns; inside one the pointer lasts until the
  // frame's end.
  destroyQueue_.push_back(obj);
  if (!inFrame_) ProcessDestroys();
}

void Engine::Destroy(GameObject* obj, float delay) {
  if (!obj || shuttingDown_) return;
  if (delay <= 0) return Destroy(obj);
  // Holds a reference rather than a pointer, as the object may go by other means first. The delay
  // counts game time: asked for at 10 with a delay of 2, it falls due at 12, and a time scale of 0
  // holds it back.
  delayedDestroys_.push_back({ObjectRef(obj), time_.time() + delay});
}

void Engine::DestroyComponent(Component* c) {
  // A component of an object on its way out goes with the object.
  if (!c || c->destroyed_ || shuttingDown_ || c->owner_->destroyed_ || c->owner_->template_) return;
  c->destroyed_ = true;
  componentDestroyQueue_.push_back(c);
  if (!inFrame_) ProcessDestroys();
}

void Engine::DontDestroyOnLoad(GameObject* obj) {
  // Scene loads look at the root's flag alone, so marking a child keeps the whole tree it is in at
  // that moment.
  if (obj) obj->transform()->Root()->gameObject()->survivesLoad_ = true;
}

// Objects are searched in order of creation, so the oldest of several with the same name wins.
// FindAnyByName differs only in seeing inactive objects too.
GameObject* Engine::Find(std::string_view name) const {
  for (auto& o : objects_)
    if (!o->destroyed_ && o->name_ == name && o->ActiveInHierarchy()) return o.get();
  return nullptr;
}

GameObject* Engine::FindAnyByName(std::string_view name) const {
  for (auto& o : objects_)
    if (!o->destroyed_ && o->name_ == name) return o.get();
  return nullptr;
}

std::vector<GameObject*> Engine::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  for (auto& o : objects_)
    if (!o->destroyed_ && o->tag_ == tag && o->ActiveInHierarchy()) out.push_back(o.get());
  return out;
}

GameObject* Engine::FindById(uint64_t id) const {
  // Unlike the searches above, this also finds templates and objects already marked destroyed but
  // not yet freed.
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

std::vector<GameObject*> Engine::Objects() const {
  std::vector<GameObject*> out;
  out.reserve(objects_.size());
  for (auto& o : objects_)
    if (!o->destroyed_) out.push_back(o.get());
  return out;
}

// Goes round until both queues are empty, because OnDisable and OnDestroy may ask for more. Inside
// a frame such requests wait for the next round; outside one, Destroy enters this method again.
void Engine::ProcessDestroys() {
  CurrentScope scope(this);
  // Delayed destructions that are due.
  for (size_t i = 0; i < delayedDestroys_.size();) {
    if (delayedDestroys_[i].due <= time_.time()) {
      GameObject* o = delayedDestroys_[i].obj.Get();
      // Removed before Destroy runs, which outside a frame comes back here and would find the same
      // entry due. The index stays put because the next entry has moved into this place.
      delayedDestroys_.erase(delayedDestroys_.begin() + static_cast<long>(i));
      if (o) Destroy(o);
    } else {
      ++i;
    }
  }
  while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
    // Components go before objects: an owner may be queued as well, and freeing it first would
    // leave these pointers dangling. The list is moved out so that new requests do not change the
    // one being walked.
    auto comps = std::move(componentDestroyQueue_);
    componentDestroyQueue_.clear();
    for (Component* c : comps) {
      GameObject* owner = c->owner_;
      if (c->onEnableCalled_) {
        c->onEnableCalled_ = false;
        c->OnDisable();
      }
      if (c->awoken_) c->OnDestroy();
      StopRoutines(c);
      CancelInvokes(c, {}, true);
      // Nulled rather than erased, so that a walk by index, such as the one in Pause, keeps its
      // place when a callback destroys something.
      std::replace(components_.begin(), components_.end(), c, static_cast<Component*>(nullptr));
      if (c->startQueued_) {
        c->startQueued_ = false;
        startPending_.erase(std::remove(startPending_.begin(), startPending_.end(), c), startPending_.end());
      }
      auto& list = owner->components_;
      // This frees the component, which is why its routines, invokes and places in the other lists
      // were dealt with first.
      list.erase(std::remove_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; }), list.end());
    }
    // By id: an OnDestroy may free a queued object before its turn comes.
    std::vector<uint64_t> ids;
    for (GameObject* o : destroyQueue_) ids.push_back(o->id_);
    destroyQueue_.clear();
    for (uint64_t id : ids)
      if (GameObject* o = FindById(id)) DestroyNow(o);
  }
}

void Engine::DestroyNow(GameObject* obj) {
  // Collect the subtree, children after parents; call OnDestroy children first.
  std::vector<GameObject*> order{obj};
  for (size_t i = 0; i < order.size(); ++i)
    for (Transform* ch : order[i]->transform_.children_) order.push_back(ch->gameObject());
  // The whole tree is marked first, so that no OnDestroy can start a second teardown of it.
  for (GameObject* o : order) o->destroyed_ = true;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    GameObject* o = *it;
    for (size_t i = 0; i < o->components_.size(); ++i) {
      Component* c = o->components_[i].get();
      if (c->onEnableCalled_) {
        c->onEnableCalled_ = false;
        c->OnDisable();
      }
      if (c->awoken_ && !c->destroyed_) {
        c->destroyed_ = true;
        c->OnDestroy();
      }
      c->destroyed_ = true;
    }
  }
  // Starts after the last OnDestroy, so callbacks could still reach the rest of the tree, and a
  // routine or invoke they started is cleared here too.
  for (GameObject* o : order) {
    for (auto& c : o->components_) {
      StopRoutines(c.get());
      CancelInvokes(c.get(), {}, true);
      std::replace(components_.begin(), components_.end(), c.get(), static_cast<Component*>(nullptr));
      if (c->startQueued_) {
        c->startQueued_ = false;
        startPending_.erase(std::remove(startPending_.begin(), startPending_.end(), c.get()), startPending_.end());
      }
    }
    for (auto& s : systems_) s->OnObjectDestroyed(o);
  }
  // Only the root of the torn-down tree has a parent that lives on, so only this link must be cut.
  if (Transform* p = obj->transform_.parent_) {
    auto& sib = p->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), &obj->transform_), sib.end());
    obj->transform_.parent_ = nullptr;
  }
  for (GameObject* o : order) byId_.erase(o->id_);
  objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                [&](const std::unique_ptr<GameObject>& p) {
                                  return std::find(order.begin(), order.end(), p.get()) != order.end();
                                }),
                 objects_.end());
}

// ---------------------------------------------------------------------------------------------
// The loop

void Engine::CallStartPending() {
  // Repeats while something is ready, so a component created inside a Start gets its own Start in
  // the same call, before the Update or FixedUpdate pass that follows.
  while (!startPending_.empty()) {
    auto pending = std::move(startPending_);
    startPending_.clear();
    for (Component* c : pending) {
      if (c) c->startQueued_ = false;
      if (!c || c->started_ || !c->IsActiveAndEnabled()) {
        // Still counted as enabled but not able to start: back into the queue. A disabled one
        // drops out, and ActivateComponent queues it again at its next OnEnable.
        if (c && !c->started_ && !c->destroyed_ && c->onEnableCalled_) {
          c->startQueued_ = true;
          startPending_.push_back(c);
        }
        continue;
      }
      c->started_ = true;
      c->Start();
    }
    // Components that are enabled but could not start (inactive) stay pending without looping.
    bool anyReady = false;
    for (Component* c : startPending_)
      if (c && !c->started_ && c->IsActiveAndEnabled()) anyReady = true;
    if (!anyReady) break;
  }
}

void Engine::RunFixedStep() {
  time_.inFixed_ = true;
  time_.fixedTime_ += time_.fixedDeltaTime;
  // Start has to come before a component's first FixedUpdate, which may fall before the frame's
  // own round of Starts.
  CallStartPending();
  // The count is taken once, so components added during the pass wait for the next one. Indexing
  // is needed because such additions can reallocate the list.
  size_t n = components_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (c && c->started_ && c->IsActiveAndEnabled()) c->FixedUpdate();
  }
  // Systems step after the components, and so work with what the FixedUpdate calls have just set.
  for (auto& s : systems_) s->FixedStep(time_.fixedDeltaTime);
  time_.inFixed_ = false;
}

void Engine::Frame(float realDeltaTime) {
  CurrentScope scope(this);
  // While this is set, Destroy only queues and LoadScene only notes the index.
  inFrame_ = true;
  realDeltaTime = std::max(0.0f, realDeltaTime);
  time_.unscaledDeltaTime_ = realDeltaTime;
  time_.realTime_ += realDeltaTime;
  // With a maximum of 0.1 and a time scale of 0.5, a real frame of 0.3 seconds advances game time
  // by 0.1 × 0.5 = 0.05, while real time gets the full 0.3. A negative scale acts as 0, so game
  // time does not run backwards.
  float capped = std::min(realDeltaTime, time_.maximumDeltaTime);
  time_.deltaTime_ = capped * std::max(0.0f, time_.timeScale);
  time_.time_ += time_.deltaTime_;
  ++time_.frameCount_;

  for (auto& s : systems_) s->BeginFrame();

  // Physics steps from accumulated scaled time; at most what the capped frame time allows.
  time_.accumulator_ += time_.deltaTime_;
  const double step = time_.fixedDeltaTime;
  // The extra step leaves room for the remainder of earlier frames. With a maximum of 0.25 and a
  // step of 0.1 the limit is 2 + 1 = 3, enough for 0.25 plus a remainder just under 0.1.
  int maxSteps = static_cast<int>(time_.maximumDeltaTime / time_.fixedDeltaTime) + 1;
  int steps = 0;
  // The 1e-9 lets a step run when rounding has left the accumulator a hair short. The subtraction
  // can then end just below 0, which is put right after the loop.
  while (step > 0 && time_.accumulator_ + 1e-9 >= step && steps < maxSteps) {
    time_.accumulator_ -= step;
    RunFixedStep();
    ++steps;
  }
  // Once the limit is reached, a backlog above one step is dropped, as a time scale above 1 can
  // build up. Physics then loses time instead of carrying an ever longer debt into later frames.
  if (steps == maxSteps) time_.accumulator_ = std::min(time_.accumulator_, step);
  if (time_.accumulator_ < 0) time_.accumulator_ = 0;

  // Needed even after fixed steps: a short frame may have run none, and the last step may have
  // created components.
  CallStartPending();
  size_t n = components_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (c && c->started_ && c->IsActiveAndEnabled()) c->Update();
  }
  // Invokes and routines run between Update and LateUpdate, so LateUpdate sees what they changed.
  RunInvokes();
  RunRoutines(false);
  // Components added since the last round of Starts fall within this count but are not started, so
  // they get their first LateUpdate next frame.
  n = components_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (c && c->started_ && c->IsActiveAndEnabled()) c->LateUpdate();
  }
  for (auto& s : systems_) s->LateFrame();
  RunRoutines(true);
  ProcessDestroys();
  // The nulls can be squeezed out now because this frame's passes over the list have ended.
  components_.erase(std::remove(components_.begin(), components_.end(), nullptr), components_.end());
  input_.EndFrame();
  inFrame_ = false;
  // The load runs with inFrame_ off, so a Destroy called by the old scene's OnDestroy acts at
  // once. Of several loads asked for in one frame, the last wins.
  if (pendingScene_ >= 0) {
    int idx = std::exchange(pendingScene_, -1);
    DoLoadScene(idx);
  }
}

// Notifies every component that has had its Awake, disabled ones included. Frame does not read the
// paused flag, so pausing does not by itself stop the loop.
void Engine::Pause(bool paused) {
  CurrentScope scope(this);
  app_.paused_ = paused;
  size_t n = components_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (c && c->awoken_ && !c->destroyed_) c->OnApplicationPause(paused);
  }
}

// ---------------------------------------------------------------------------------------------
// Delayed and repeating calls

void Engine::ScheduleInvoke(Component* c, std::string name, double delay, double interval, std::function<void()> fn) {
  // A negative delay counts as 0, and an interval of 0 or less means a single call. The order
  // number settles ties between calls due at the same time.
  invokes_.push_back({c, std::move(name), time_.time() + std::max(0.0, delay), interval, std::move(fn), invokeOrder_++});
}

void Engine::CancelInvokes(Component* c, std::string_view name, bool all) {
  // Entries are only marked, since this may be called from inside RunInvokes, which removes them
  // at its end. An empty name without all matches only unnamed entries, whereas in HasInvoke it
  // matches any.
  for (auto& inv : invokes_)
    if (inv.owner == c && (all || inv.name == name)) inv.cancelled = true;
}

bool Engine::HasInvoke(const Component* c, std::string_view name) const {
  for (auto& inv : invokes_)
    if (inv.owner == c && !inv.cancelled && (name.empty() || inv.name == name)) return true;
  return false;
}

void Engine::RunInvokes() {
  // Fixed for the whole pass. A call that schedules another with no delay makes it due at once, so
  // it runs in this same pass.
  const double now = time_.time();
  for (;;) {
    // The earliest due call, ties in order of scheduling.
    Invocation* next = nullptr;
    for (auto& inv : invokes_)
      if (!inv.cancelled && inv.due <= now &&
          (!next || inv.due < next->due || (inv.due == next->due && inv.order < next->order)))
        next = &inv;
    if (!next) break;
    auto fn = next->fn;  // the call may schedule more and move the vector
    if (next->interval > 0) {
      // Counted from the due time, not from now, so repeats do not drift and missed ones are made
      // up: due at 1.0 with an interval of 0.5, a pass at 2.0 calls it for 1.0, 1.5 and 2.0 and
      // leaves it due at 2.5. The new order number puts it behind others due at the same time.
      next->due += next->interval;
      next->order = invokeOrder_++;
    } else {
      // Marked before the call, so HasInvoke no longer counts it and the function may schedule
      // itself again under the same name.
      next->cancelled = true;
    }
    Component* owner = next->owner;
    // An owner marked for destruction gets no more calls, although its entries are cancelled only
    // at its teardown.
    if (owner && !owner->destroyed_) fn();
  }
  invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(), [](const Invocation& i) { return i.cancelled; }),
                 invokes_.end());
}

// ---------------------------------------------------------------------------------------------
// Timed routines

uint64_t Engine::StartRoutine(Component* owner, Routine routine) {
  CurrentScope scope(this);
  // Release hands the frame to the engine, which must now free it. An empty routine gets no entry,
  // and the returned 0 tells the caller so.
  Routine::Handle h = routine.Release();
  if (!h) return 0;
  uint64_t id = nextRoutineId_++;
  routines_.push_back({id, owner, h});
  // Runs to its first wait now, as the caller expects. A routine that ends here keeps its
  // (empty) entry until the end of the next pass, so that a pass in progress keeps its indices.
  ResumeRoutine(routines_.size() - 1, false);
  return id;
}

void Engine::ResumeRoutine(size_t index, bool endOfFrame) {
  // Entries are only erased at the end of a pass, so the index stays valid while the routine
  // runs, even if it starts others (the vector may move, hence no reference is held).
  const uint64_t id = routines_[index].id;
  // A stack, because a routine may start another while it runs. StopRoutineEntry looks here to
  // learn which frames are in use.
  resuming_.push_back(id);
  bool done = StepRoutine(routines_[index].handle, endOfFrame);
  resuming_.pop_back();
  // Looked up again after the step, which may have moved the vector. A stop asked for during the
  // step is carried out here, now that the routine is suspended.
  RunningRoutine& r = routines_[index];
  if (r.handle && (done || r.stopRequested)) {
    DestroyRoutineFrame(r.handle);
    r.handle = {};
  }
}

void Engine::StopRoutineEntry(RunningRoutine& r) {
  if (!r.handle) return;
  // A routine that stops itself (directly or through a routine it started) is still running on
  // this very frame: free it once it suspends, never under its own feet.
  if (std::find(resuming_.begin(), resuming_.end(), r.id) != resuming_.end()) {
    r.stopRequested = true;
    return;
  }
  DestroyRoutineFrame(r.handle);
  // The empty handle marks the entry as finished; RunRoutines removes it at the end of its pass.
  r.handle = {};
}

void Engine::StopRoutine(Component* owner, uint64_t id) {
  for (auto& r : routines_)
    if (r.owner == owner && r.id == id) StopRoutineEntry(r);
}

void Engine::StopRoutines(Component* owner) {
  for (auto& r : routines_)
    if (r.owner == owner) StopRoutineEntry(r);
}

bool Engine::RoutineRunning(const Component* owner, uint64_t id) const {
  for (auto& r : routines_)
    if (r.owner == owner && r.id == id && r.handle && !r.stopRequested) return true;
  return false;
}

// Tells whether a routine's wait is over in this pass. A frame has two passes, and timed,
// next-frame and condition waits can end only in the first, EndOfFrame waits only in the second.
bool Engine::RoutineReady(Routine::Handle h, bool endOfFrame) {
  auto& p = h.promise();
  switch (p.wait) {
    case detail::WaitKind::None: return true;
    case detail::WaitKind::GameTime: return !endOfFrame && time_.time() >= p.until;
    case detail::WaitKind::RealTime: return !endOfFrame && time_.realtimeSinceStartup() >= p.until;
    // Strictly greater, so a wait that holds frame 7 ends in frame 8.
    case detail::WaitKind::NextFrame: return !endOfFrame && time_.frameCount() > p.frame;
    case detail::WaitKind::EndOfFrame: return endOfFrame;
    case detail::WaitKind::Condition: return !endOfFrame && (!p.condition || p.condition());
    // A parent can go on when its child has ended or can itself go on, so the question passes down
    // to the innermost child.
    case detail::WaitKind::Child: return !p.child || p.child.done() || RoutineReady(p.child, endOfFrame);
  }
  return false;
}

// Returns true once the routine has ended. A parent waiting on a child lets the child step first;
// when the child ends, its frame is freed and the parent resumes in the same pass. If the child
// only suspends, the parent stays where it is.
bool Engine::StepRoutine(Routine::Handle h, bool endOfFrame) {
  auto& p = h.promise();
  for (;;) {
    if (p.wait == detail::WaitKind::Child && p.child) {
      auto c = p.child;
      if (!c.done()) {
        if (!RoutineReady(c, endOfFrame)) return false;
        StepRoutine(c, endOfFrame);
        if (!c.done()) return false;
      }
      // The promise gives up the handle first, so it does not keep one to a freed frame.
      DestroyRoutineFrame(std::exchange(p.child, {}));
    }
    // Cleared before resuming, so that what is read afterwards is the wait the body has just set
    // and not the old one.
    p.wait = detail::WaitKind::None;
    p.condition = nullptr;
    h.resume();
    if (h.done()) return true;
    if (p.wait != detail::WaitKind::Child) return false;
    // A new child routine: it runs to its first wait at once.
  }
}

void Engine::RunRoutines(bool endOfFrame) {
  // Routines started during the pass have already run to their first wait in StartRoutine, so they
  // are left for the next pass.
  size_t n = routines_.size();
  for (size_t i = 0; i < n && i < routines_.size(); ++i) {
    const RunningRoutine& r = routines_[i];
    if (!r.handle || r.stopRequested) continue;
    // The frame of a marked owner is not resumed again; the teardown frees it through
    // StopRoutines.
    if (r.owner && r.owner->destroyed_) continue;
    if (!RoutineReady(r.handle, endOfFrame)) continue;
    ResumeRoutine(i, endOfFrame);
  }
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](const RunningRoutine& r) { return !r.handle; }),
                  routines_.end());
}

// ---------------------------------------------------------------------------------------------
// Scenes

void Engine::RegisterScene(int index, std::string name, SceneBuilder builder) {
  // Registering an index again replaces its name and builder, so an index stays unique in the
  // list.
  for (auto& s : scenes_)
    if (s.index == index) {
      s.name = std::move(name);
      s.builder = std::move(builder);
      return;
    }
  scenes_.push_back({index, std::move(name), std::move(builder)});
}

bool Engine::LoadScene(int index) {
  auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](auto& s) { return s.index == index; });
  if (it == scenes_.end()) {
    Console::Error("LoadScene: no scene with index " + std::to_string(index));
    return false;
  }
  // True means that the scene is known. During a frame the old scene stays in place until the
  // frame ends.
  if (inFrame_)
    pendingScene_ = index;
  else
    DoLoadScene(index);
  return true;
}

bool Engine::LoadScene(std::string_view name) {
  for (auto& s : scenes_)
    if (s.name == name) return LoadScene(s.index);
  Console::Error("LoadScene: no scene named " + std::string(name));
  return false;
}

std::string Engine::ActiveSceneName() const {
  for (auto& s : scenes_)
    if (s.index == activeScene_) return s.name;
  return {};
}

void Engine::DoLoadScene(int index) {
  CurrentScope scope(this);
  for (auto& s : systems_) s->OnSceneUnload();
  // By id: tearing one root down may free another (an OnDestroy that destroys what it spawned).
  std::vector<uint64_t> roots;
  for (auto& o : objects_)
    if (!o->transform_.parent_ && !o->survivesLoad_) roots.push_back(o->id_);
  for (uint64_t id : roots)
    if (GameObject* r = FindById(id)) DestroyNow(r);
  ProcessDestroys();
  components_.erase(std::remove(components_.begin(), components_.end(), nullptr), components_.end());
  // Templates go after the objects, whose OnDestroy may still use one.
  FreeSceneTemplates();
  // Set before the builder runs, so that templates the builder makes count as belonging to this
  // scene.
  activeScene_ = index;
  for (auto& s : scenes_)
    if (s.index == index && s.builder) {
      auto builder = s.builder;  // the builder may register scenes
      builder(*this);
      // The loop must end here, as the builder may have changed the vector it walks.
      break;
    }
}

void Engine::FreeSceneTemplates() {
  // A template tree goes or stays as a whole, as its root decides: a child added to a lasting
  // template while a scene runs lasts with it.
  std::vector<GameObject*> freed;
  for (auto& t : templates_) {
    const GameObject* root = t->transform_.Root()->gameObject();
    if (root->ofScene_ && !root->survivesLoad_) freed.push_back(t.get());
  }
  if (freed.empty()) return;
  // Services may keep a template's components (a shape or clip cache): they let go first.
  for (GameObject* t : freed) {
    // The flag doubles as the mark for the erase below. No OnDestroy is called for a template's
    // components.
    t->destroyed_ = true;
    for (auto& s : systems_) s->OnObjectDestroyed(t);
    byId_.erase(t->id_);
  }
  templates_.erase(std::remove_if(templates_.begin(), templates_.end(),
                                  [](const std::unique_ptr<GameObject>& t) { return t->destroyed_; }),
                   templates_.end());
}

// ---------------------------------------------------------------------------------------------
// State

uint64_t Engine::StateHash() const {
  StateHasher h;
  // Objects are hashed in order of creation, so two runs that reach the same world by creating
  // objects in a different order can differ. Templates and scale are left out.
  for (auto& o : objects_) {
    if (o->destroyed_) continue;
    h.Add(std::string_view(o->name_));
    h.Add(o->active_);
    h.Add(o->layer_);
    h.Add(o->transform_.Position());
    h.Add(o->transform_.Rotation());
    for (auto& c : o->components_)
      if (!c->destroyed_) c->HashState(h);
  }
  // Makes the same world at two different frames give different hashes.
  h.Add(time_.frameCount_);
  return h.Value();
}

}  // namespace tc
