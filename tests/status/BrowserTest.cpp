// The status page as a browser renders it: headless Chromium loads it from a
// running service; the rendered DOM has one row per clock with its state. A
// screenshot is left beside the test binary's output for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "ServiceRig.h"

namespace status_test {
namespace {

std::string Chromium(const TempDir& profile, const std::string& what, const std::string& url,
                     const std::string& out) {
  const std::string command =
      std::string("timeout 90 ") + CHROMIUM +
      " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --user-data-dir=" +
      profile.path().string() + " " + what + " '" + url + "' > '" + out + "' 2>/dev/null";
  std::system(command.c_str());
  return ReadAll(out);
}

TEST(StatusBrowser, PageShowsOneRowPerClockWithItsState) {
  if (!fs::exists(CHROMIUM)) GTEST_SKIP() << "no " << CHROMIUM;
  ServiceRig rig;
  rig.extra_env = {"PONTALIS_OFFLINE_AFTER=1"};
  const std::string live_serial = "00071000000000001", dead_serial = "00071000000000002";
  vxsim::Simulator& live = rig.AddSimulator(live_serial);
  live.GeneratePunches(5);
  rig.AddClock(1, live_serial, "127.0.0.1", live.Port());
  rig.AddClock(1, dead_serial, "127.0.0.1", FreeLoopbackPort(SOCK_DGRAM));
  rig.AddClock(3, "00014003750000001", "bad address", 443);
  rig.StartService({"--interval", "3600"});
  ASSERT_TRUE(rig.WaitForEndpoint());
  ASSERT_EQ(rig.Http("POST", "/api/collect", "{}").status, 202);
  ASSERT_TRUE(rig.WaitForCycles(1));

  const std::string url = "http://127.0.0.1:" + std::to_string(rig.endpoint_port) + "/";
  TempDir profile;
  const std::string dom = Chromium(profile, "--dump-dom", url, rig.dir.File("dom.html"));
  const std::regex row("<tr class=\"([a-z]+)\" data-serial=\"([0-9]+)\">");
  std::map<std::string, std::string> states;
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), row); it != std::sregex_iterator();
       ++it) {
    states[(*it)[2]] = (*it)[1];
  }
  EXPECT_EQ(states,
            (std::map<std::string, std::string>{
                {live_serial, "ok"}, {dead_serial, "offline"}, {"00014003750000001", "offline"}}))
      << dom;
  EXPECT_NE(dom.find("sem comunicação"), std::string::npos);
  EXPECT_NE(dom.find("Coletar agora"), std::string::npos);

  TempDir profile2;
  const std::string shot = std::string(SCREENSHOT_DIR) + "/status-page.png";
  fs::remove(shot);
  Chromium(profile2, "--window-size=1400,700 --screenshot=" + shot, url, rig.dir.File("shot.out"));
  EXPECT_TRUE(fs::exists(shot));
  EXPECT_GT(fs::file_size(shot), 10000u);
}

}  // namespace
}  // namespace status_test
