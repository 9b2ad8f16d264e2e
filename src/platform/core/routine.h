#pragma once
// Timed routines: C++20 coroutines that the engine resumes on the main thread.
//
//   Routine Component::Blink() {
//     co_await WaitSeconds{2};           // game seconds (stands still at time scale 0)
//     co_await WaitRealSeconds{1};       // real seconds
//     co_await NextFrame{};              // resume after the next frame's per-frame calls
//     co_await EndOfFrame{};             // resume at the end of this frame
//     co_await WaitUntil{[&] { return done; }};
//     co_await OtherRoutine();           // run another routine to its end
//   }
//   StartCoroutine(Blink());
#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

namespace tc {

struct WaitSeconds { float seconds; };
struct WaitRealSeconds { float seconds; };
struct NextFrame {};
struct EndOfFrame {};
struct WaitUntil { std::function<bool()> condition; };

class Routine;

namespace detail {
enum class WaitKind { None, GameTime, RealTime, NextFrame, EndOfFrame, Condition, Child };

struct RoutineState;

struct RoutinePromise {
  WaitKind wait = WaitKind::None;
  double until = 0;            // game or real time at which the wait ends
  long long frame = 0;         // frame count at which a NextFrame wait was set
  std::function<bool()> condition;
  std::coroutine_handle<RoutinePromise> child;  // owned while waiting on a child routine

  Routine get_return_object();
  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept { return {}; }
  void return_void() {}
  void unhandled_exception();

  std::suspend_always await_transform(WaitSeconds w);
  std::suspend_always await_transform(WaitRealSeconds w);
  std::suspend_always await_transform(NextFrame);
  std::suspend_always await_transform(EndOfFrame);
  std::suspend_always await_transform(WaitUntil w);
  std::suspend_always await_transform(Routine&& r);
};
}  // namespace detail

// An owning handle to a coroutine frame. Move-only.
class Routine {
 public:
  using promise_type = detail::RoutinePromise;
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Reset();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Reset(); }

  bool Valid() const { return static_cast<bool>(handle_); }
  bool Done() const { return !handle_ || handle_.done(); }
  Handle Release() { return std::exchange(handle_, {}); }
  void Reset();

 private:
  Handle handle_;
};

// Destroys a routine frame and any child routine it is waiting on.
void DestroyRoutineFrame(Routine::Handle h);

}  // namespace tc
