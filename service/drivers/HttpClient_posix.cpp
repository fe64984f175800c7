#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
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

// The key judgement of one transfer, reached from OpenSSL's verify callback
// through the context's extra data.
struct KeyCheck {
  const std::function<bool(const std::string&)>* check;
  std::string seen;  // the last leaf key judged
  bool accepted = false;
  bool refused = false;
};

int KeyCheckIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// SHA-256 of a certificate's DER SubjectPublicKeyInfo, lower-case hex; empty
// when it cannot be encoded.
std::string SpkiSha256(X509* cert) {
  unsigned char* der = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  if (length <= 0) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  const int ok =
      EVP_Digest(der, static_cast<size_t>(length), digest, &digest_length, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  if (ok != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < digest_length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// Runs during the handshake for each certificate of the chain, before any
// request byte is sent. The chain's issuers are not judged (the clocks sign
// their own); the leaf passes only when check_key accepts its key.
int VerifyLeafKey(int, X509_STORE_CTX* store) {
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* check =
      ssl ? static_cast<KeyCheck*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), KeyCheckIndex()))
          : nullptr;
  X509* leaf = X509_STORE_CTX_get_current_cert(store);
  if (!check || !leaf) return 0;
  const std::string key = SpkiSha256(leaf);
  if (key.empty()) return 0;
  // OpenSSL calls again for each problem it finds with the same leaf.
  if (key != check->seen) {
    check->seen = key;
    check->accepted = (*check->check)(key);
  }
  check->refused = !check->accepted;
  if (!check->accepted) return 0;
  X509_STORE_CTX_set_error(store, X509_V_OK);
  return 1;
}

CURLcode InstallKeyCheck(CURL*, void* ssl_ctx, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  if (SSL_CTX_set_ex_data(ctx, KeyCheckIndex(), user) != 1) return CURLE_SSL_CERTPROBLEM;
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, VerifyLeafKey);
  return CURLE_OK;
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
    KeyCheck key_check{
        request.trust.check_key ? &request.trust.check_key : nullptr, {}, false, false};
    if (!request.trust.ca_file.empty()) {
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(c, CURLOPT_CAINFO, request.trust.ca_file.c_str());
      curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    } else {
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    }
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    if (key_check.check) {
      // A resumed session would skip the certificate, and with it the check.
      curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
      curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, InstallKeyCheck);
      curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &key_check);
    }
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
    if (rc != CURLE_OK && key_check.refused) throw ServerKeyRefused(key_check.seen);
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
