// The REST helper's answer normalisation: a server whose answer (status and
// body) is the fuzz input. Whatever it answers, the caller gets an array.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "drivers/HttpClient.h"
#include "drivers/Json.h"
#include "drivers/RestPadrao.h"

namespace {

class ScriptedServer : public pontalis::HttpClient {
 public:
  ScriptedServer(int status, std::string body) : status_(status), body_(std::move(body)) {}
  pontalis::HttpResponse Execute(const pontalis::HttpRequest&) override {
    return pontalis::HttpResponse{status_, body_};
  }

 private:
  int status_;
  std::string body_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const int kStatuses[] = {200, 201, 204, 400, 401, 404, 500, 0};
  const int status = kStatuses[data[0] % 8];
  const bool with_header = (data[0] & 0x80) != 0;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  pontalis::TRestPadrao rest(std::make_unique<ScriptedServer>(status, body));
  rest.RetryPauseMs = 0;
  std::optional<pontalis::Json> header;
  if (with_header) header = pontalis::Json{{"session", "abc"}};
  const pontalis::Json answer = rest.ExecutaComandoRest(
      "https://127.0.0.1", "load_objects.fcgi", pontalis::Json{{"object", "users"}}, "", "", 0,
      header, 1000, 0, with_header ? "GET" : "POST");
  if (!answer.is_array()) std::abort();
  // The answer must print, whatever bytes the server sent.
  (void)pontalis::JsonText(answer);
  if (rest.USING_REST.load()) std::abort();  // the module is free again
  return 0;
}
