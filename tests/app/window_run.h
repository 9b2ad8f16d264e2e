#pragma once
// Running the truckcity program under xvfb from a test: whether a tool is on the path, running
// argv without a shell with some environment entries set, and reading a screenshot's pixels.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/render/texture.h"

extern char** environ;

namespace tc::app::window_run {

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool OnPath(const char* tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    if (access((d + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs argv (no shell) with this process's environment, where each "NAME=value" of `env`
// replaces the inherited NAME; stdout and stderr go to `logPath`, read back into `log`.
// Returns the exit code (128 + the signal when killed, -1 when it could not start).
inline int Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& logPath,
                 std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> all = args, envs = env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& own : env)
      replaced = replaced || entry.compare(0, own.find('=') + 1, own, 0, own.find('=') + 1) == 0;
    if (!replaced) envs.push_back(entry);
  }
  std::vector<char*> argv, envp;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int code = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  log = Slurp(logPath);
  return code;
}

// The share of pixels, sampled every second one, inside the rectangle that `pred` accepts.
template <class Pred>
double Share(const Texture& img, int x0, int y0, int x1, int y1, Pred pred) {
  int hit = 0, n = 0;
  for (int y = y0; y < y1; y += 2)
    for (int x = x0; x < x1; x += 2, ++n) hit += pred(img.GetPixel(x, y));
  return n ? static_cast<double>(hit) / n : 0;
}

}  // namespace tc::app::window_run
