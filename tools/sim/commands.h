#pragma once
// Subcommands of truckcity-sim. Each returns the process exit code.
#include <string>
#include <vector>

namespace tc::sim {
using Args = std::vector<std::string>;  // the words after the subcommand
int Check(const Args& args);      // sim_check.cpp
int Draw(const Args& args);       // sim_draw.cpp
int Run(const Args& args);        // sim_run.cpp
int CrashTest(const Args& args);  // sim_crash_test.cpp
int Mission(const Args& args);    // sim_mission.cpp
}  // namespace tc::sim
