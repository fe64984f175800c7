#include <curl/curl.h>
#include <strings.h>

#include <mutex>

#include "drivers/HttpClient.h"

namespace pontalis {
namespace {

// Answers kept in memory larger than this are cut off as a failure; a JSON
// answer of a clock is far smaller. Bodies handed to a sink have no limit.
constexpr size_t kMaxBody = 64 * 1024 * 1024;

struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Where the body of one transfer goes.
struct BodyTarget {
  std::string* memory;
  const std::function<bool(const char*, size_t)>* sink;  // null: memory
};

size_t TakeBody(char* data, size_t size, size_t count, void* user) {
  auto* target = static_cast<BodyTarget*>(user);
  const size_t n = size * count;
  // Returning anything but n makes curl fail the transfer.
  if (target->sink) return (*target->sink)(data, n) ? n : 0;
  if (target->memory->size() + n > kMaxBody) return 0;
  target->memory->append(data, n);
  return n;
}

class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  HttpResponse Execute(const HttpRequest& request) override {
    std::unique_ptr<CURL, CurlEasyDeleter> h(curl_easy_init());
    if (!h) throw HttpError("cannot create a transfer");
    std::unique_ptr<curl_slist, CurlListDeleter> headers;
    auto add_header = [&](const std::string& line) {
      curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
      if (!grown) throw HttpError("out of memory");
      headers.release();
      headers.reset(grown);
    };
    // "Name;" is how curl sends a header with an empty value ("Name:" would
    // remove the header instead).
    for (const auto& [name, value] : request.headers)
      add_header(value.empty() ? name + ";" : name + ": " + value);
    // Never wait for "100 Continue": some embedded servers do not send it.
    add_header("Expect:");
    // Send no content type unless the caller gave one (curl would add a form
    // type to every POST).
    bool has_type = false;
    for (const auto& header : request.headers)
      has_type |= strcasecmp(header.first.c_str(), "Content-Type") == 0;
    if (!has_type) add_header("Content-Type:");

    HttpResponse response;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    BodyTarget target{&response.body, request.body_sink ? &request.body_sink : nullptr};
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, TakeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (request.timeout_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long{request.timeout_ms});
    // Covers the TCP connect and the TLS handshake.
    if (request.connect_timeout_ms > 0)
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long{request.connect_timeout_ms});
    if (request.idle_timeout_ms > 0) {
      // Fewer than 1 byte per second over that many seconds: nothing came.
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long{(request.idle_timeout_ms + 999) / 1000});
    }

    if (request.body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body->size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == "POST") {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    }
    if (request.method == "GET" && !request.body) {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method != "POST") {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
      std::string cause = curl_easy_strerror(rc);
      if (error[0] != '\0') cause += std::string(" (") + error + ")";
      throw HttpError(cause);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    long redirects = 0;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
    response.redirected = redirects > 0;
    return response;
  }
};

}  // namespace

std::unique_ptr<HttpClient> MakeHttpClient() { return std::make_unique<CurlHttpClient>(); }

}  // namespace pontalis
