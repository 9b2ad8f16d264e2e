/*
 * Writes state hashes as fixed-width hex text and finds objects by a slash-separated path, both
 * for the script player.
 */
#include "app/script_player.h"

#include <cstdio>

namespace tc::app {

std::string HashHex(uint64_t h) {
  // Sixteen digits and the terminating zero.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

GameObject* FindByPath(Engine& e, const std::string& path) {
  auto slash = path.find('/');
  std::string head = path.substr(0, slash);
  GameObject* root = e.Find(head);
  if (!root) root = e.FindAnyByName(head);
  if (!root || slash == std::string::npos) return root;
  Transform* t = root->transform()->Find(path.substr(slash + 1));
  return t ? t->gameObject() : nullptr;
}

}  // namespace tc::app
