// truckcity-sim: the traffic alone on a city file.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

namespace {
void Usage() {
  std::fprintf(stderr,
               "usage: truckcity-sim COMMAND ...\n"
               "  check CITY                 validate a city file\n"
               "  draw CITY --png FILE       draw the lane network from above\n"
               "  run CITY --vehicles N --seconds T --seed S [--step DT] [--monitor X,Y,Z]... [--all-near]\n"
               "      [--hit-mode MODE] [--close-road R]... [--no-keep-clear] [--json] [--png FILE]\n"
               "  crash-test CITY --hits N --mode MODE --seed S [--json]\n"
               "  mission FILE... [--png-dir DIR]  check that each mission's goal can be reached; draw the areas\n");
}
}  // namespace

int main(int argc, char** argv) {
  // The count is tested first because argv[1] is no usable string when no word was given. Asking
  // for help is a success and returns 0, while leaving out the command returns 2.
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    Usage();
    return argc < 2 ? 2 : 0;
  }
  std::string cmd = argv[1];
  // Drops the program name and the command: for "draw town.json --png a.png" the subcommand gets
  // town.json, --png and a.png. With the command alone the list is empty.
  tc::sim::Args args(argv + 2, argv + argc);
  if (cmd == "check") return tc::sim::Check(args);
  if (cmd == "draw") return tc::sim::Draw(args);
  if (cmd == "run") return tc::sim::Run(args);
  if (cmd == "crash-test") return tc::sim::CrashTest(args);
  if (cmd == "mission") return tc::sim::Mission(args);
  // Reached only when no name above matched. It returns 2, as a missing command does.
  std::fprintf(stderr, "truckcity-sim: unknown command '%s'\n", cmd.c_str());
  Usage();
  return 2;
}
