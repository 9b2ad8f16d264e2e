/*
 * Matches key names to codes and records what is held. Each setter compares the new state with the
 * held set, and only a change adds an edge. EndFrame drops the edges, while held keys, buttons and
 * axis values stay until they are set again.
 */
#include "platform/core/input.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tc {
namespace {
// None has no entry, hence the minus one. A code added to the enum without a name here leaves a
// trailing {None, ""} entry, and KeyName(None) would then return "".
constexpr std::array<std::pair<KeyCode, std::string_view>, static_cast<size_t>(KeyCode::Count) - 1> kNames{{
    {KeyCode::Escape, "Escape"}, {KeyCode::Space, "Space"}, {KeyCode::Return, "Return"},
    {KeyCode::Up, "Up"}, {KeyCode::Down, "Down"}, {KeyCode::Left, "Left"}, {KeyCode::Right, "Right"},
    {KeyCode::W, "W"}, {KeyCode::A, "A"}, {KeyCode::S, "S"}, {KeyCode::D, "D"}, {KeyCode::C, "C"},
    {KeyCode::E, "E"}, {KeyCode::F, "F"}, {KeyCode::G, "G"}, {KeyCode::H, "H"}, {KeyCode::M, "M"}, {KeyCode::P, "P"},
    {KeyCode::R, "R"}, {KeyCode::Q, "Q"}, {KeyCode::Tab, "Tab"}, {KeyCode::F11, "F11"},
    {KeyCode::LeftShift, "LeftShift"},
}};

bool EqualNoCase(std::string_view a, std::string_view b) {
  // The size test must come first, because std::equal reads b as far as a reaches.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

KeyCode KeyFromName(std::string_view name) {
  for (auto& [k, n] : kNames)
    if (EqualNoCase(n, name)) return k;
  return KeyCode::None;
}

std::string_view KeyName(KeyCode key) {
  for (auto& [k, n] : kNames)
    if (k == key) return n;
  return "None";
}

float InputState::GetAxis(std::string_view name) const {
  auto it = axes_.find(std::string(name));
  return it == axes_.end() ? 0.0f : it->second;
}

// Repeating the same state makes no edge. A press and release within one frame leaves both edges
// set and the key not held.
void Input::SetKey(KeyCode k, bool held) {
  bool was = held_.count(k) > 0;
  if (held && !was) {
    held_.insert(k);
    down_.insert(k);
  } else if (!held && was) {
    held_.erase(k);
    up_.insert(k);
  }
}

void Input::SetAxis(std::string_view name, float value) {
  axes_[std::string(name)] = std::clamp(value, -1.0f, 1.0f);
}

void Input::SetButton(std::string_view name, bool held) {
  std::string key(name);
  if (held) {
    // The insert copies key, so it can still be moved into the edge set.
    if (buttons_.insert(key).second) buttonsDown_.insert(std::move(key));
  } else if (buttons_.erase(key) > 0) {
    buttonsUp_.insert(std::move(key));
  }
}

void Input::EndFrame() {
  down_.clear();
  up_.clear();
  buttonsDown_.clear();
  buttonsUp_.clear();
}

}  // namespace tc
