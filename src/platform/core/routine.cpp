/*
 * Records what a timed routine is waiting for, and frees routine frames. Each co_await goes
 * through an await_transform overload, which stores the wait kind with its end time, frame count,
 * condition or child handle in the promise and then suspends. A routine awaited inside another
 * gives up its frame to the waiting promise, so destroying the outer frame has to take the inner
 * one with it.
 */
#include "platform/core/routine.h"

#include <exception>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace tc {
namespace detail {

Routine RoutinePromise::get_return_object() {
  return Routine(std::coroutine_handle<RoutinePromise>::from_promise(*this));
}

void RoutinePromise::unhandled_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    Console::Error(std::string("timed routine stopped by an exception: ") + e.what());
  } catch (...) {
    Console::Error("timed routine stopped by an unknown exception");
  }
}

std::suspend_always RoutinePromise::await_transform(WaitSeconds w) {
  wait = WaitKind::GameTime;
  until = Engine::Current().time().time() + w.seconds;
  return {};
}
std::suspend_always RoutinePromise::await_transform(WaitRealSeconds w) {
  wait = WaitKind::RealTime;
  until = Engine::Current().time().realtimeSinceStartup() + w.seconds;
  return {};
}
std::suspend_always RoutinePromise::await_transform(NextFrame) {
  wait = WaitKind::NextFrame;
  frame = Engine::Current().time().frameCount();
  return {};
}
std::suspend_always RoutinePromise::await_transform(EndOfFrame) {
  wait = WaitKind::EndOfFrame;
  return {};
}
std::suspend_always RoutinePromise::await_transform(WaitUntil w) {
  wait = WaitKind::Condition;
  condition = std::move(w.condition);
  return {};
}
std::suspend_always RoutinePromise::await_transform(Routine&& r) {
  wait = WaitKind::Child;
  child = r.Release();
  return {};
}

}  // namespace detail

void DestroyRoutineFrame(Routine::Handle h) {
  if (!h) return;
  // A coroutine_handle frees nothing by itself, so the child's frame would leak if the parent were
  // destroyed alone.
  if (h.promise().child) DestroyRoutineFrame(std::exchange(h.promise().child, {}));
  h.destroy();
}

void Routine::Reset() { DestroyRoutineFrame(std::exchange(handle_, {})); }

}  // namespace tc
