/*
 * Posts an alert as JSON from AlertJson to a configured http or https URL with libcurl, using a
 * fresh easy handle for each Deliver. Deliver returns an empty string when the request completes
 * with a 2xx status. Otherwise it returns libcurl's error text, or "resposta HTTP" followed by the
 * status.
 */
#include <curl/curl.h>

#include "alerts/AlertChannel.h"

namespace pontalis::alerts {
namespace {

struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The answer's body is not needed; it is read and dropped.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

class CurlWebhookChannel : public AlertChannel {
 public:
  CurlWebhookChannel(std::string url, std::string instance, int timeout_s)
      : url_(std::move(url)), instance_(std::move(instance)), timeout_s_(timeout_s) {}

  std::string Name() const override { return "webhook"; }

  std::string Deliver(const Alert& alert) override {
    const std::string body = AlertJson(alert, instance_);
    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!curl) return "libcurl não iniciou";
    std::unique_ptr<curl_slist, CurlListDeleter> headers(
        curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
    if (!headers) return "sem memória para os cabeçalhos";
    char error[CURL_ERROR_SIZE] = {0};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // CURLOPT_POSTFIELDS does not copy the body, so body must stay alive until curl_easy_perform
    // returns. The explicit size keeps libcurl from measuring the body with strlen.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    // Without a write callback, libcurl would print the response body to stdout.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout_s_));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
      return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A completed transfer can still fail here: a 500 answer gives "resposta HTTP 500", and a
    // status left at 0 counts as a failure too.
    if (status < 200 || status > 299) return "resposta HTTP " + std::to_string(status);
    return {};
  }

 private:
  const std::string url_;
  const std::string instance_;
  const int timeout_s_;
};

}  // namespace

std::unique_ptr<AlertChannel> MakeWebhookChannel(std::string url, std::string instance,
                                                 int timeout_s) {
  return std::make_unique<CurlWebhookChannel>(std::move(url), std::move(instance), timeout_s);
}

}  // namespace pontalis::alerts
