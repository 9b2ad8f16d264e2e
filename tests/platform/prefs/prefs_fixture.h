#pragma once
// A scratch folder per test, a quiet console, and helpers for files and child processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>
#include <iterator>
#include <string>

#include "platform/core/log.h"
#include "platform/prefs/prefs.h"

namespace tc::test {

inline std::string ReadFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void WriteFile(const std::string& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Console::SetEcho(false);
    Console::Clear();
    std::string tmpl = (std::filesystem::temp_directory_path() / "prefs-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/prefs.sqlite";
  }
  void TearDown() override {
    PlayerPrefs::Close();
    std::filesystem::remove_all(dir_);
  }

  // Files in the scratch folder whose name starts with `prefix`.
  std::vector<std::string> FilesStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir_)) {
      std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0) out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static int ErrorLines() {
    int n = 0;
    for (auto& l : Console::Lines()) n += l.level == LogLevel::Error;
    return n;
  }

  // Runs `body` in a forked child; returns its exit status (or -1 when it did not exit).
  // The child leaves with _exit, skipping destructors, like a process that simply ends.
  static int RunChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
  std::string path_;
};

}  // namespace tc::test
