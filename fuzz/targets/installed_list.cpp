// The installed-package lists: the plugin's answer as the cross-promotion reads it, and the
// desktop twin's settings file that gives those answers on the desktop. Every input is read both
// ways. A list must never hold a blank name (it would match every address), a name with the
// separator in it, or one with spaces round it.
#include <unistd.h>

#include <cctype>
#include <fstream>

#include "fuzz_support.h"
#include "platform/android/jar_loader.h"
#include "promo/ias_feed.h"

namespace {
std::string g_path;

void CheckList(const std::vector<std::string>& names, std::string_view answer) {
  for (const std::string& n : names) {
    if (n.empty()) tc::fuzz::Fail("installed list holds a blank name", answer);
    if (n.find(',') != std::string::npos) tc::fuzz::Fail("installed list name holds the separator", n);
    if (std::isspace(static_cast<unsigned char>(n.front())) || std::isspace(static_cast<unsigned char>(n.back())))
      tc::fuzz::Fail("installed list name keeps spaces round it", n);
    if (answer.find(n) == std::string_view::npos) tc::fuzz::Fail("installed list name is not in the answer", n);
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::QuietConsole();
  const char* dir = std::getenv("TMPDIR");
  g_path = std::string(dir && *dir ? dir : "/tmp") + "/truckcity-fuzz-twin-" + std::to_string(getpid()) + ".json";
  std::atexit([] { std::remove(g_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tc;
  const std::string text = fuzz::Text(data, size);
  CheckList(ParsePackageList(text), text);

  {
    std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  JarLoader::ResetForTests();
  std::string error;
  if (!JarLoader::UseDesktopTwin(g_path, error)) {
    fuzz::CheckRefusal(error, g_path);
    return 0;
  }
  for (const char* search : {"com.ordwin.", "com.kelvo.", ""}) {
    const std::string answer = JarLoader::GetPackageList(search);
    CheckList(ParsePackageList(answer), answer);
  }
  JarLoader::ResetForTests();
  return 0;
}
