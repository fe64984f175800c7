/*
 * Sends an alert as one e-mail over SMTP with libcurl. Deliver checks the settings and builds the
 * message with AlertMessage. It puts each recipient in angle brackets for the envelope, then
 * streams the message to libcurl through ReadMessage and the Upload cursor. Deliver returns an
 * empty string on success and a Portuguese error text otherwise, and MakeMailChannel hands the
 * channel out as an AlertChannel.
 */
#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "alerts/AlertChannel.h"

namespace pontalis::alerts {
namespace {

// These deleters let unique_ptr free the easy handle and the recipient list on every return path
// of Deliver.
struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The message as libcurl reads it, piece by piece.
struct Upload {
  const std::string* text;
  // Offset of the next byte to hand to libcurl; it only grows, up to text->size().
  size_t at = 0;
};

// libcurl's read callback copies as much of the rest of the message as fits in size*count bytes.
// For a 1000-byte message and a 16384-byte buffer, the first call returns 1000 and the next
// returns 0, which libcurl takes as the end of the upload.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const size_t room = size * count;
  const size_t n = std::min(room, upload->text->size() - upload->at);
  std::memcpy(buffer, upload->text->data() + upload->at, n);
  upload->at += n;
  return n;
}

// "<address>" as the SMTP envelope wants it.
std::string Envelope(const std::string& address) {
  if (!address.empty() && address.front() == '<') return address;
  const size_t open = address.find('<');
  if (open != std::string::npos) return address.substr(open);
  return "<" + address + ">";
}

class CurlMailChannel : public AlertChannel {
 public:
  explicit CurlMailChannel(MailSettings settings) : settings_(std::move(settings)) {}

  std::string Name() const override { return "e-mail"; }

  std::string Deliver(const Alert& alert) override {
    if (settings_.to.empty()) return "nenhum destinatário em ALERT_MAIL_TO";
    if (settings_.from.empty()) return "remetente ALERT_MAIL_FROM não configurado";
    std::string to;
    // The message's To line lists every address joined by ", ", while the envelope below gets each
    // address separately.
    for (const std::string& address : settings_.to) to += (to.empty() ? "" : ", ") + address;
    const std::string message = AlertMessage(alert, settings_.instance, settings_.from, to);

    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!curl) return "libcurl não iniciou";
    std::unique_ptr<curl_slist, CurlListDeleter> recipients;
    for (const std::string& address : settings_.to) {
      // After the first address, curl_slist_append returns the old head. Releasing before reset
      // keeps reset from freeing the list that grown still heads. If the append fails, the old
      // list stays owned and is freed on return.
      curl_slist* grown = curl_slist_append(recipients.get(), Envelope(address).c_str());
      if (grown == nullptr) return "sem memória para os destinatários";
      recipients.release();
      recipients.reset(grown);
    }
    Upload upload{&message};
    char error[CURL_ERROR_SIZE] = {0};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, settings_.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // smtp:// goes over TLS when the server offers STARTTLS; smtps:// always.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    if (!settings_.user.empty()) {
      curl_easy_setopt(h, CURLOPT_USERNAME, settings_.user.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, settings_.password.c_str());
    }
    const std::string from = Envelope(settings_.from);
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadMessage);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(settings_.timeout_s));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 5L);
    // Keeps libcurl from using signals for its timeouts, which a program with several threads
    // needs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    // libcurl fills error only on failure; when it stays empty, the generic text for rc is
    // returned instead.
    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK) return {};
    return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc));
  }

 private:
  MailSettings settings_;
};

}  // namespace

std::unique_ptr<AlertChannel> MakeMailChannel(MailSettings settings) {
  return std::make_unique<CurlMailChannel>(std::move(settings));
}

}  // namespace pontalis::alerts
