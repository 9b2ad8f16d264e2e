#pragma once
// Keys, axes and buttons, fed by the window or by a script. The back key is Escape.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tc {

enum class KeyCode {
  None, Escape, Space, Return, Up, Down, Left, Right, W, A, S, D, C, E, F, G, H, M, P, R, Q, Tab,
  F11, LeftShift, Count
};

// "Escape", "Space", "Up", "W", ... (case-insensitive); KeyCode::None when unknown.
KeyCode KeyFromName(std::string_view name);
std::string_view KeyName(KeyCode key);

// What the player holds and pressed in this frame, as the window and scripts fed it.
class InputState {
 public:
  bool GetKey(KeyCode k) const { return held_.count(k) > 0; }
  bool GetKeyDown(KeyCode k) const { return down_.count(k) > 0; }
  bool GetKeyUp(KeyCode k) const { return up_.count(k) > 0; }
  // A named axis -1..1 ("Horizontal", "Vertical", or any name a script sets).
  float GetAxis(std::string_view name) const;
  bool GetButton(std::string_view name) const { return buttons_.count(std::string(name)) > 0; }
  // The named button went down (up) since the last frame ended.
  bool GetButtonDown(std::string_view name) const { return buttonsDown_.count(std::string(name)) > 0; }
  bool GetButtonUp(std::string_view name) const { return buttonsUp_.count(std::string(name)) > 0; }

 protected:
  std::unordered_set<KeyCode> held_, down_, up_;
  std::unordered_map<std::string, float> axes_;
  std::unordered_set<std::string> buttons_, buttonsDown_, buttonsUp_;
};

// The input the game reads. While something holds the whole screen (a full-screen ad), the game
// sees nothing: no key, axis or button held, no edges, so the back key cannot quit or pause and
// the truck cannot be driven under it. What is still held when the hold ends counts again (a
// press made meanwhile brings no fresh down edge). The UI's navigation and whatever holds the
// screen read the player through Unblocked().
class Input : public InputState {
 public:
  bool GetKey(KeyCode k) const { return !blocked_ && InputState::GetKey(k); }
  bool GetKeyDown(KeyCode k) const { return !blocked_ && InputState::GetKeyDown(k); }
  bool GetKeyUp(KeyCode k) const { return !blocked_ && InputState::GetKeyUp(k); }
  float GetAxis(std::string_view name) const { return blocked_ ? 0.0f : InputState::GetAxis(name); }
  bool GetButton(std::string_view name) const { return !blocked_ && InputState::GetButton(name); }
  bool GetButtonDown(std::string_view name) const { return !blocked_ && InputState::GetButtonDown(name); }
  bool GetButtonUp(std::string_view name) const { return !blocked_ && InputState::GetButtonUp(name); }

  const InputState& Unblocked() const { return *this; }
  bool Blocked() const { return blocked_; }
  void SetBlocked(bool blocked) { blocked_ = blocked; }

  // Feeding: the window backend and scripts.
  void SetKey(KeyCode k, bool held);
  void SetAxis(std::string_view name, float value);
  void SetButton(std::string_view name, bool held);
  // Called by the engine after each frame: down/up edges (of keys and buttons) last one frame.
  void EndFrame();

 private:
  bool blocked_ = false;
};

}  // namespace tc
