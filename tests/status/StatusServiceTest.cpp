// The service's endpoint when its port is not free at start: it keeps trying
// and comes up once the port is let go, and stopping ends the attempts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "FakeServiceManager.h"
#include "TempDir.h"
#include "drivers/HttpClient.h"
#include "status/StatusService.h"

namespace pontalis::status {
namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Rig {
  // Another server holds the port the service is told to use.
  Rig() {
    std::string error;
    holder = StartStatusServer(
        "127.0.0.1", 0,
        [](const StatusRequest&) {
          return StatusReply{503, "text/plain", "x", {}};
        },
        error);
    EXPECT_TRUE(holder) << error;
    port = holder ? holder->Port() : 0;
    settings.status_address = "127.0.0.1:" + std::to_string(port);
    service = std::make_unique<StatusService>(log, manager, "Pontalis", settings,
                                              dir.File("Pontalis.status.json"), 60s,
                                              StatusService::Hooks{});
  }
  int CountLines(const std::string& prefix) {
    int n = 0;
    for (const auto& [kind, text] : log.Lines()) n += text.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  std::unique_ptr<StatusServer> holder;
  int port = 0;
  Settings settings;
  RecordingLog log;
  FakeServiceManager manager;
  TempDir dir;
  std::unique_ptr<StatusService> service;
};

TEST(StatusServiceEndpoint, ComesUpOnceItsPortIsLetGo) {
  Rig rig;
  ASSERT_NE(rig.port, 0);
  rig.service->Start();
  EXPECT_EQ(rig.service->EndpointPort(), 0) << "the port is taken";
  rig.holder.reset();
  for (int i = 0; i < 100 && rig.service->EndpointPort() == 0; ++i)
    std::this_thread::sleep_for(100ms);
  ASSERT_EQ(rig.service->EndpointPort(), rig.port);

  HttpRequest request;
  request.method = "GET";
  request.url = "http://127.0.0.1:" + std::to_string(rig.port) + "/api/status";
  request.timeout_ms = 5000;
  EXPECT_EQ(MakeHttpClient()->Execute(request).status, 401);
  request.headers.emplace_back("Authorization", "Bearer " + rig.service->Credential().token);
  const HttpResponse answer = MakeHttpClient()->Execute(request);
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("\"clocks\""), std::string::npos) << answer.body;
  EXPECT_EQ(rig.CountLines("Painel de situação em http://127.0.0.1:"), 1);
  EXPECT_EQ(rig.CountLines("Painel de situação não iniciado"), 0);
  rig.service->Stop();
}

TEST(StatusServiceEndpoint, StopEndsTheAttempts) {
  Rig rig;
  ASSERT_NE(rig.port, 0);
  rig.service->Start();
  rig.service->Stop();
  rig.holder.reset();
  std::this_thread::sleep_for(StatusService::kEndpointRetryDelay + 500ms);
  EXPECT_EQ(rig.service->EndpointPort(), 0);
  EXPECT_EQ(rig.CountLines("Painel de situação"), 0) << "no start and no failure after the stop";
}

// The credential is made at the first start, readable by the service's
// account alone, and kept; a link planted at its name is never followed.
TEST(StatusServiceCredential, MadeOnceNeverThroughALink) {
  TempDir dir;
  RecordingLog log;
  FakeServiceManager manager;
  Settings settings;
  settings.status_address = "off";
  const std::string token_file = dir.File("Pontalis.token");
  OperatorCredential first;
  {
    StatusService service(log, manager, "Pontalis", settings, dir.File("Pontalis.status.json"), 60s,
                          StatusService::Hooks{});
    service.Start();
    first = service.Credential();
  }
  EXPECT_EQ(first.token.size(), 43u) << "32 bytes in base64url";
  EXPECT_EQ(first.install_id.size(), 32u);
  EXPECT_EQ(std::filesystem::status(token_file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  StatusService again(log, manager, "Pontalis", settings, dir.File("Pontalis.status.json"), 60s,
                      StatusService::Hooks{});
  again.Start();
  EXPECT_EQ(again.Credential().token, first.token);
  EXPECT_EQ(again.Credential().install_id, first.install_id);

  TempDir other;
  const std::string target = dir.File("target.txt");
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, other.File("Pontalis.token"));
  RecordingLog other_log;
  StatusService planted(other_log, manager, "Pontalis", settings,
                        other.File("Pontalis.status.json"), 60s, StatusService::Hooks{});
  planted.Start();
  EXPECT_TRUE(planted.Credential().token.empty());
  EXPECT_EQ(ReadAll(target), "keep");
  bool logged = false;
  for (const auto& [kind, text] : other_log.Lines())
    logged |= kind == "Erro" && text.find("Credencial do operador") != std::string::npos;
  EXPECT_TRUE(logged);
}

// The main thread may begin a cycle between a collect request's mark and its
// call to the timer, which is then off: that cycle keeps its mark, and this
// request and the next are told it runs.
TEST(StatusServiceCollect, CycleThatBeganDuringARequestKeepsItsMark) {
  TempDir dir;
  RecordingLog log;
  FakeServiceManager manager;
  Settings settings;
  settings.status_address = "off";
  const TimePoint began = std::chrono::system_clock::now() - 1s;
  StatusService* self = nullptr;
  StatusService::Hooks hooks;
  hooks.fire_now = [&] {
    self->CycleStarting(began);  // the main thread wins the race
    return false;
  };
  StatusService service(log, manager, "Pontalis", settings, dir.File("Pontalis.status.json"), 60s,
                        hooks);
  self = &service;
  for (int request = 1; request <= 2; ++request) {
    const CollectAnswer answer = service.CollectNow();
    EXPECT_EQ(answer.kind, CollectAnswer::kRunning) << "request " << request;
    EXPECT_EQ(answer.running_since, began) << "request " << request;
  }
  EXPECT_EQ(service.Snapshot().service.cycle_running_since, began);
}

}  // namespace
}  // namespace pontalis::status
