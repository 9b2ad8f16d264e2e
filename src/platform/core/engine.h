#pragma once
// The engine core: owns the scene's objects, runs the frame and physics-step loops, delayed
// calls and timed routines, scene loading, and the services that platform layers plug in.
//
// Frame order (Engine::Frame):
//   1. physics steps: 0..n fixed steps from accumulated scaled time (capped); each runs every
//      component's FixedUpdate, then each system's FixedStep (physics simulation, notifications)
//   2. Start for components that have not started, Update for all
//   3. delayed calls that are due, timed routines whose wait is over
//   4. LateUpdate, then each system's LateFrame (cameras, rendering, UI)
//   5. routines waiting for the end of the frame, destructions, a pending scene load
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/input.h"
#include "platform/core/layers.h"
#include "platform/core/math.h"
#include "platform/core/random.h"
#include "platform/core/routine.h"

namespace tc {

class Time {
 public:
  float timeScale = 1.0f;
  float fixedDeltaTime = 0.02f;
  // Frame times longer than this are cut (so a stall does not run hundreds of physics steps).
  float maximumDeltaTime = 1.0f / 3.0f;

  float deltaTime() const { return inFixed_ ? fixedDeltaTime : deltaTime_; }
  float unscaledDeltaTime() const { return unscaledDeltaTime_; }
  double time() const { return time_; }                 // game seconds since start
  double realtimeSinceStartup() const { return realTime_; }
  double fixedTime() const { return fixedTime_; }
  long long frameCount() const { return frameCount_; }
  bool InFixedStep() const { return inFixed_; }

 private:
  friend class Engine;
  float deltaTime_ = 0, unscaledDeltaTime_ = 0;
  double time_ = 0, realTime_ = 0, fixedTime_ = 0, accumulator_ = 0;
  long long frameCount_ = 0;
  bool inFixed_ = false;
};

// Open addresses and the app's lifecycle.
class Application {
 public:
  void Quit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_; }
  void SetKeepScreenOn(bool on) { keepScreenOn_ = on; }
  bool KeepScreenOn() const { return keepScreenOn_; }
  // Only http, https and store (market:) addresses are opened; anything else is refused with
  // a console line. Every accepted address is recorded; the real window backend also hands it to
  // the desktop's opener (without a shell).
  bool OpenURL(const std::string& url);
  const std::vector<std::string>& OpenedURLs() const { return openedUrls_; }
  static bool IsAllowedURL(std::string_view url);
  // Set by the window backend: runs the desktop opener for an accepted address.
  std::function<void(const std::string&)> urlOpener;

  bool IsPaused() const { return paused_; }

 private:
  friend class Engine;
  bool quitRequested_ = false;
  bool keepScreenOn_ = false;
  bool paused_ = false;
  std::vector<std::string> openedUrls_;
};

// Hashes the state of a scene (FNV-1a over exact bit patterns).
class StateHasher {
 public:
  void Add(const void* data, size_t n);
  void Add(float v) { Add(&v, sizeof v); }
  void Add(double v) { Add(&v, sizeof v); }
  void Add(int v) { Add(&v, sizeof v); }
  void Add(long long v) { Add(&v, sizeof v); }
  void Add(uint64_t v) { Add(&v, sizeof v); }
  void Add(bool v) { unsigned char b = v; Add(&b, 1); }
  void Add(std::string_view s) { Add(s.data(), s.size()); Add(static_cast<uint64_t>(s.size())); }
  void Add(const Vector3& v) { Add(v.x); Add(v.y); Add(v.z); }
  void Add(const Quaternion& q) { Add(q.x); Add(q.y); Add(q.z); Add(q.w); }
  uint64_t Value() const { return h_; }
  std::string Hex() const;

 private:
  uint64_t h_ = 1469598103934665603ull;
};

// A platform service that takes part in the loop (physics, rendering, audio, UI...).
class EngineSystem {
 public:
  virtual ~EngineSystem() = default;
  virtual void FixedStep(float /*dt*/) {}
  virtual void BeginFrame() {}
  virtual void LateFrame() {}
  // An object is about to be freed: drop every reference to it and its components.
  virtual void OnObjectDestroyed(GameObject*) {}
  // A scene is about to be unloaded.
  virtual void OnSceneUnload() {}
};

struct EngineConfig {
  uint64_t seed = 1;
  std::string layerTablePath;  // empty: the built-in layer table
};

class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine whose frame is running (the most recently made one outside a frame).
  static Engine& Current();
  static bool HasCurrent();

  Time& time() { return time_; }
  Input& input() { return input_; }
  Random& random() { return random_; }
  Application& application() { return app_; }
  LayerTable& layers() { return layers_; }

  // --- objects -----------------------------------------------------------------------------
  GameObject* CreateObject(std::string name, Transform* parent = nullptr);
  // A template lives outside the scene: it gets no calls and is copied by Instantiate.
  // One made while a scene is loaded (by its builder or its components) belongs to that scene
  // and is freed when the scene unloads, before the next one is built, with everything its
  // components hold; one made before any scene was loaded lives as long as the engine, and so
  // does one kept with DontDestroyOnLoad. Copies of a freed template are not affected.
  GameObject* CreateTemplate(std::string name);
  // Copies a template (or any object) with its descendants and components. Components of the
  // copy get their construction call before this returns.
  GameObject* Instantiate(const GameObject* original, const Vector3& position, const Quaternion& rotation);
  GameObject* Instantiate(const GameObject* original, Transform* parent, const Vector3& localPosition,
                          const Quaternion& localRotation);
  // Destroys the object with its descendants at the end of the frame.
  void Destroy(GameObject* obj);
  void Destroy(GameObject* obj, float delay);
  // Removes one component at the end of the frame.
  void DestroyComponent(Component* c);
  // Keeps the object (a root object, or a template) alive across scene loads.
  void DontDestroyOnLoad(GameObject* obj);

  GameObject* Find(std::string_view name) const;  // first active object with that name
  GameObject* FindAnyByName(std::string_view name) const;  // also inactive ones
  std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
  GameObject* FindById(uint64_t id) const;
  template <class T>
  T* FindObjectOfType() const {
    for (auto& o : objects_)
      if (!o->destroyed_ && o->ActiveInHierarchy())
        if (T* t = o->GetComponent<T>()) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType() const {
    std::vector<T*> out;
    for (auto& o : objects_)
      if (!o->destroyed_ && o->ActiveInHierarchy())
        for (T* t : o->GetComponents<T>()) out.push_back(t);
    return out;
  }
  // Scene objects in creation order (templates excluded).
  std::vector<GameObject*> Objects() const;
  size_t ObjectCount() const { return objects_.size(); }
  // Template objects alive, children of templates included.
  size_t TemplateCount() const { return templates_.size(); }

  // --- the loop ------------------------------------------------------------------------------
  // Runs one frame that took `realDeltaTime` seconds of real time.
  void Frame(float realDeltaTime);
  void Pause(bool paused);  // fires OnApplicationPause on every component

  // --- scenes ---------------------------------------------------------------------------------
  using SceneBuilder = std::function<void(Engine&)>;
  void RegisterScene(int index, std::string name, SceneBuilder builder);
  // Loading happens at the end of the current frame (at once when called outside a frame).
  bool LoadScene(int index);
  bool LoadScene(std::string_view name);
  int ActiveSceneIndex() const { return activeScene_; }
  std::string ActiveSceneName() const;

  // --- systems ----------------------------------------------------------------------------------
  template <class T>
  T* AddSystem(std::unique_ptr<T> system) {
    T* raw = system.get();
    systemsByType_[std::type_index(typeid(T))] = raw;
    systems_.push_back(std::move(system));
    return raw;
  }
  template <class T>
  T* GetSystem() const {
    auto it = systemsByType_.find(std::type_index(typeid(T)));
    return it == systemsByType_.end() ? nullptr : static_cast<T*>(it->second);
  }

  // --- state -------------------------------------------------------------------------------------
  // A hash over every scene object's name, active flag, layer, pose and component state.
  uint64_t StateHash() const;

  // --- internal (used by Component and the routine promise) -----------------------------------
  void ScheduleInvoke(Component* c, std::string name, double delay, double interval, std::function<void()> fn);
  void CancelInvokes(Component* c, std::string_view name, bool all);
  bool HasInvoke(const Component* c, std::string_view name) const;
  uint64_t StartRoutine(Component* owner, Routine routine);
  void StopRoutine(Component* owner, uint64_t id);
  void StopRoutines(Component* owner);
  bool RoutineRunning(const Component* owner, uint64_t id) const;
  void OnComponentAdded(Component* c);
  void OnComponentEnabledChanged(Component* c, bool enabled);
  void OnActiveChanged(GameObject* root, bool nowActive);
  bool InFrame() const { return inFrame_; }

 private:
  struct Invocation {
    Component* owner;
    std::string name;
    double due;
    double interval;  // < 0: once
    std::function<void()> fn;
    uint64_t order;
    bool cancelled = false;
  };
  struct RunningRoutine {
    uint64_t id;
    Component* owner;
    Routine::Handle handle;
    bool stopRequested = false;
  };
  struct DelayedDestroy {
    ObjectRef obj;
    double due;
  };

  GameObject* NewObject(std::string name, bool isTemplate);
  GameObject* CloneTree(const GameObject* original, CloneMap& map, Transform* parent);
  void AwakeTree(GameObject* obj);
  void ActivateComponent(Component* c);
  void RunFixedStep();
  void RunInvokes();
  void RunRoutines(bool endOfFrame);
  bool RoutineReady(Routine::Handle h, bool endOfFrame);
  // Resumes a routine (or the child routine it waits on); true when it finished.
  bool StepRoutine(Routine::Handle h, bool endOfFrame);
  // Steps the routine at that index and frees it when it finished or was stopped meanwhile.
  void ResumeRoutine(size_t index, bool endOfFrame);
  void StopRoutineEntry(RunningRoutine& r);
  void ProcessDestroys();
  void DestroyNow(GameObject* obj);
  void DoLoadScene(int index);
  void FreeSceneTemplates();
  void CallStartPending();

  EngineConfig config_;
  Time time_;
  Input input_;
  Random random_;
  Application app_;
  LayerTable layers_;

  uint64_t nextId_ = 1;
  std::vector<std::unique_ptr<GameObject>> objects_;    // scene objects, creation order
  std::vector<std::unique_ptr<GameObject>> templates_;  // templates, never updated
  std::unordered_map<uint64_t, GameObject*> byId_;
  std::vector<Component*> components_;  // live scene components, in order of addition
  std::vector<Component*> startPending_;
  std::vector<GameObject*> destroyQueue_;
  std::vector<Component*> componentDestroyQueue_;
  std::vector<DelayedDestroy> delayedDestroys_;

  std::vector<Invocation> invokes_;
  uint64_t invokeOrder_ = 0;
  std::vector<RunningRoutine> routines_;
  std::vector<uint64_t> resuming_;  // ids of the routines being resumed, innermost last
  uint64_t nextRoutineId_ = 1;

  struct SceneEntry {
    int index;
    std::string name;
    SceneBuilder builder;
  };
  std::vector<SceneEntry> scenes_;
  int activeScene_ = -1;
  int pendingScene_ = -1;

  std::vector<std::unique_ptr<EngineSystem>> systems_;
  std::unordered_map<std::type_index, EngineSystem*> systemsByType_;
  bool inFrame_ = false;
  bool shuttingDown_ = false;
};

// Short forms for code running inside the current engine.
inline Time& GameTime() { return Engine::Current().time(); }
inline Random& GameRandom() { return Engine::Current().random(); }

}  // namespace tc
