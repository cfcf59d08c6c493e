#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/install/CodeSignature.h"
#include "support/GatedClock.h"
#include "support/StandIns.h"
#include "support/TempDir.h"
#include "support/TimeScale.h"

namespace osmi::platform {
namespace {

using namespace std::chrono_literals;
using testing::gatedClock;
using testing::scaledLimit;
using testing::StandInBehaviour;
using testing::StandInTool;
using testing::TempDir;

constexpr const char* kTeam = "Q1W2E3R4T5";

// Alive, and no zombie.
bool running(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return false;
  }
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The stand-ins note the pids of their shell and of a child they start.
// A tool meant to outlast its deadline has a clock that passes it once
// both are noted (and, for the tool that is to end in time, once it has
// ended); "for ever" is 30 s. The others have the shipped deadline.
TEST(SignatureDeadline, ToolsPastTheirDeadlineAreRefusedAndLeaveNothing) {
  TempDir dir;
  const std::string pids = dir.file("pids");
  const std::string notePids = "echo $$ >> " + pids + "\n";
  const std::string sleepers =
      notePids + "sleep 30 >/dev/null & echo $! >> " + pids + "\nsleep 30\n";
  const std::string report =
      "Package \"LogMeIn.pkg\":\n"
      "   Status: signed by a developer certificate issued by Apple for distribution\n"
      "   Certificate Chain:\n"
      "    1. Developer ID Installer: LogMeIn, Inc. (Q1W2E3R4T5)\n";
  using Check = std::function<bool(const std::string& tool, ToolDeadline*)>;
  const std::string package = dir.file("LogMeIn.pkg");
  const Check assess = [&](const std::string& tool, ToolDeadline* deadline) {
    return isCodeSignatureAccepted(package, SignedCodeKind::kInstallerPackage, tool, deadline);
  };
  const Check packageSigned = [&](const std::string& tool, ToolDeadline* deadline) {
    return isPackageSignedByTeam(package, kTeam, tool, deadline);
  };
  const Check applicationSigned = [&](const std::string& tool, ToolDeadline* deadline) {
    return isApplicationSignedByTeam(dir.file("LogMeIn Installer.app"), kTeam, tool, deadline);
  };
  const struct {
    const char* name;
    Check check;
    StandInBehaviour behaviour;
    bool passes;
    bool overdue;
    bool toolEnds;  // the deadline passes only once the tool has ended
  } cases[] = {
      {"spctl and its child sleep", assess, StandInBehaviour().running(sleepers), false, true,
       false},
      {"pkgutil reports, then it and its child sleep", packageSigned,
       StandInBehaviour().printing(report).running(sleepers), false, true, false},
      {"codesign and its child sleep", applicationSigned, StandInBehaviour().running(sleepers),
       false, true, false},
      // The report is complete only once its output ends.
      {"pkgutil ends in time, its child holds the report open", packageSigned,
       StandInBehaviour().printing(report).running(notePids + "sleep 30 & echo $! >> " + pids),
       false, true, true},
      // In time, the verdict stands; what the tool left running goes.
      {"spctl accepts in time, its child sleeps on", assess,
       StandInBehaviour().running(notePids + "sleep 30 >/dev/null & echo $! >> " + pids), true,
       false, false},
      {"pkgutil reports in time", packageSigned, StandInBehaviour().printing(report), true, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(pids.c_str());
    StandInTool tool(dir.file("tool"), c.behaviour, dir.file(std::string("runs ") + c.name));
    ToolDeadline deadline;
    if (c.overdue) {
      deadline.clock = gatedClock([&] {
        const auto noted = linesOf(pids);
        return noted.size() == 2 && (!c.toolEnds || !running(noted[0]));
      });
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(c.check(tool.path(), &deadline), c.passes);
    EXPECT_LT(std::chrono::steady_clock::now() - started, scaledLimit(10s));
    EXPECT_EQ(deadline.passed, c.overdue);
    ASSERT_EQ(tool.runs().size(), 1u);
    const auto until = std::chrono::steady_clock::now() + scaledLimit(5s);
    for (const auto& pid : linesOf(pids)) {
      while (running(pid) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
      }
      EXPECT_FALSE(running(pid)) << "pid " << pid << " still runs";
    }
  }
}

}  // namespace
}  // namespace osmi::platform
