// The status page as a browser renders it: headless Chromium loads it from a
// running service; the rendered DOM has one row per clock with its state. A
// screenshot is left beside the test binary's output for a person to look at.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "CdpBrowser.h"
#include "HeadlessChromium.h"
#include "ServiceRig.h"

namespace status_test {
namespace {

// The one-time login address that --page prints.
std::string LoginAddress(ServiceRig& rig) {
  std::string out;
  EXPECT_EQ(rig.Command({"--page"}, &out), 0) << out;
  const size_t at = out.find("http://");
  return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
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

  const std::string url = LoginAddress(rig);
  ASSERT_NE(url.find("/login?code="), std::string::npos) << url;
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
  Chromium(profile2, "--window-size=1400,700 --screenshot=" + shot, LoginAddress(rig),
           rig.dir.File("shot.out"));
  EXPECT_TRUE(fs::exists(shot));
  EXPECT_GT(fs::file_size(shot), 10000u);
}

// The operator's flow in the browser: the one-time address opens a session,
// the page shows the clocks and its button starts a cycle. The address works
// once. Then a page of another site, opened in that same logged-in browser,
// posts to the endpoint: a no-cors fetch and a plain form need no permission
// from the endpoint, so only the endpoint can refuse them.
TEST(StatusBrowser, LoginFromTheOneTimeAddressToACollection) {
  if (!fs::exists(CHROMIUM)) GTEST_SKIP() << "no " << CHROMIUM;
  ServiceRig rig;
  vxsim::Simulator& clock = rig.AddSimulator("00071000000000001");
  clock.GeneratePunches(2);
  rig.AddClock(1, "00071000000000001", "127.0.0.1", clock.Port());
  rig.StartService({"--interval", "3600"});
  ASSERT_TRUE(rig.WaitForEndpoint());
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(rig.endpoint_port);

  CdpBrowser browser(CHROMIUM);
  ASSERT_TRUE(browser.Ready());
  browser.Navigate(endpoint + "/");
  EXPECT_EQ(browser.Evaluate("document.querySelectorAll('form#entrar').length"), 1)
      << "without a session: the login form";
  EXPECT_EQ(browser.Evaluate("document.querySelectorAll('tr[data-serial]').length"), 0);

  const std::string url = LoginAddress(rig);
  browser.Navigate(url);
  EXPECT_EQ(browser.Evaluate("location.pathname"), "/");
  EXPECT_EQ(browser.Evaluate("document.querySelectorAll('form#entrar').length"), 0);
  EXPECT_EQ(browser.Evaluate("document.cookie"), "") << "the session cookie is HttpOnly";
  EXPECT_EQ(browser.Evaluate("document.querySelector('button').textContent"), "Coletar agora");
  browser.Evaluate("document.querySelector('button').click()");
  ASSERT_TRUE(rig.WaitForCycles(1)) << "the button started no cycle";
  EXPECT_TRUE(WaitFor([&] {
    return browser.Evaluate("document.getElementById('answer').textContent") == "Coleta iniciada.";
  }));
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 2);
  browser.Navigate(endpoint + "/");
  EXPECT_EQ(browser.Evaluate("document.querySelector('tr[data-serial]').className"), "ok")
      << "the page shows the clock, collected";

  // The address again: refused, and the session it opened is not renewed.
  CdpBrowser another(CHROMIUM);
  ASSERT_TRUE(another.Ready());
  another.Navigate(url);
  EXPECT_EQ(another.Evaluate("document.querySelectorAll('#mensagem').length"), 1);
  EXPECT_EQ(another.Evaluate("document.querySelectorAll('tr[data-serial]').length"), 0);

  const std::string afd = rig.dir.File("stick.txt");
  std::ofstream(afd) << "000000009|3|20062024|0801|012345678901\r\n";
  const std::string page =
      "<html><body><form id=f method=post enctype=text/plain action='" + endpoint +
      "/api/import-afd?serial=00071000000000001'><input name='000000009|3|20062024|0801|"
      "012345678901' value=''></form><script>"
      "fetch('" +
      endpoint +
      "/api/collect',{method:'POST',mode:'no-cors',credentials:'include',body:'{}'})"
      ".then(function(){document.title='sent';document.getElementById('f').submit();});"
      "</script></body></html>";
  httplib::Server other_site;
  other_site.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html");
  });
  const int other_port = other_site.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { other_site.listen_after_bind(); });
  browser.Navigate("http://127.0.0.1:" + std::to_string(other_port) + "/");
  std::this_thread::sleep_for(3s);
  other_site.stop();
  serving.join();

  EXPECT_FALSE(rig.WaitForCycles(2, 3s)) << "a cycle ran for the other site's page";
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 2);
  const std::string log = ReadAll(rig.dir.File("Pontalis.log"));
  EXPECT_EQ(log.find("Importação de AFD"), std::string::npos) << log;
}

}  // namespace
}  // namespace status_test
