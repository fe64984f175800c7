/*
 * Runs JSON REST calls against a device through an HttpClient and turns each answer into a JSON
 * array. ExecutaComandoRest waits on the USING_REST busy flag, normalizes the URL, gets a request
 * from BuildRequest, sends it and records status, body and redirect in LastStatus, LastBody and
 * LastRedirected. RESTRequest1AfterExecute fills STRRESP and JSONRESP from the answer, and
 * BuildResult reads those two into the result. A result whose text holds the failed-request words
 * is retried recursively, one retry fewer each time.
 */
#include "drivers/RestPadrao.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace pontalis {
namespace {

// Accept headers of the two request forms.
constexpr const char* kAcceptPlain = "application/json, text/plain; q=0.9, text/html;q=0.8,";
constexpr const char* kAcceptCharsetPlain = "UTF-8, *;q=0.8";
constexpr const char* kAcceptWithHeaders = "application/json;q=0.9,text/plain;q=0.9,text/html";
constexpr const char* kAcceptCharsetWithHeaders = "UTF-8";
// What a failed request's text holds; its presence asks for a retry.
constexpr const char* kFailedRequestWords = "rest request failed:";
// Deepest nesting of arrays and objects read as JSON. Writing a value back
// recurses once per level, so an answer nested far deeper (a few hundred
// kilobytes of "[" will do) would exhaust the stack and end the service.
constexpr int kMaxJsonDepth = 512;

// Casting to unsigned char keeps std::toupper and std::tolower defined for bytes above 127.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Base64 with '=' padding; the bare ':' of empty credentials encodes as "Og==", and "ab" as
// "YWI=".
std::string Base64(const std::string& in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                 (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (size_t rest = in.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Text of a header value: a string's characters, any other value's JSON text.
std::string HeaderText(const Json& value) {
  return value.is_string() ? value.get<std::string>() : JsonText(value);
}

// "key"/"value" members count as empty when missing or null.
std::string MemberText(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  return HeaderText(*it);
}

// True when the arrays and objects of `text` (strings skipped) nest no deeper
// than kMaxJsonDepth.
bool NestingWithinLimit(const std::string& text) {
  // Brackets inside strings are skipped, so ["[["] counts depth 1; an escaped quote does not end
  // the string.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

void CheckHeaderPart(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("header holds a line break: " + text);
}

}  // namespace

// The client is required up front, since every request goes through it.
TRestPadrao::TRestPadrao(std::unique_ptr<HttpClient> http) : http_(std::move(http)) {
  if (!http_) throw std::invalid_argument("TRestPadrao needs an HTTP client");
}

std::string TRestPadrao::RemoveAspas(const std::string& text) {
  std::string out;
  std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != '"'; });
  return out;
}

HttpRequest TRestPadrao::BuildRequest(const std::string& url, const std::optional<Json>& params,
                                      const std::string& username, const std::string& password,
                                      const std::optional<Json>& joHeader, int pTimeout,
                                      const std::string& pMethod) const {
  HttpRequest request;
  request.url = url;
  // PUT and DELETE are kept and GET only with joHeader; any other method, or GET without joHeader,
  // is sent as POST.
  const std::string method = Upper(pMethod);
  if (method == "PUT" || method == "DELETE") {
    request.method = method;
  } else if (method == "GET" && joHeader) {
    request.method = "GET";
  } else {
    request.method = "POST";
  }
  // pTimeout above zero replaces Timeout, and a Timeout of zero or less becomes 0.
  request.timeout_ms = Timeout > 0 ? Timeout : 0;
  if (pTimeout > 0) request.timeout_ms = pTimeout;
  request.connect_timeout_ms = ConnectTimeout > 0 ? ConnectTimeout : 0;
  request.trust = Trust;

  request.headers.emplace_back("User-Agent", kUserAgent);
  if (joHeader) {
    request.headers.emplace_back("Accept", kAcceptWithHeaders);
    request.headers.emplace_back("Accept-Charset", kAcceptCharsetWithHeaders);
    std::vector<std::pair<std::string, std::string>> extra;
    // With a non-empty key and value, joHeader {"key":"X-Token","value":"abc"} gives the single
    // header X-Token: abc; otherwise each member of an object becomes its own header, and a
    // non-object adds none.
    const std::string key = joHeader->is_object() ? MemberText(*joHeader, "key") : "";
    const std::string value = joHeader->is_object() ? MemberText(*joHeader, "value") : "";
    if (!key.empty() && !value.empty()) {
      extra.emplace_back(key, value);
    } else if (joHeader->is_object()) {
      for (const auto& [name, member] : joHeader->items())
        extra.emplace_back(name, HeaderText(member));
    }
    // A line break in any name or value throws invalid_argument, and no request is returned.
    for (auto& header : extra) {
      CheckHeaderPart(header.first);
      CheckHeaderPart(header.second);
      request.headers.push_back(std::move(header));
    }
  } else {
    request.headers.emplace_back("Accept", kAcceptPlain);
    request.headers.emplace_back("Accept-Charset", kAcceptCharsetPlain);
    // Basic authentication is sent even with empty credentials.
    request.headers.emplace_back("Authorization", "Basic " + Base64(username + ":" + password));
  }
  if (params) {
    request.body = JsonText(*params);
    request.headers.emplace_back("Content-Type", "application/json");
  }
  return request;
}

void TRestPadrao::RESTRequest1AfterExecute(const HttpResponse& response) {
  try {
    // Parsing without exceptions marks bad JSON as discarded; text nested too deep is treated the
    // same, so the raw body is kept as STRRESP and JSONRESP stays empty.
    Json answer = NestingWithinLimit(response.body) ? Json::parse(response.body, nullptr, false)
                                                    : Json(Json::value_t::discarded);
    if (answer.is_discarded()) {
      STRRESP = response.body;
      return;
    }
    STRRESP = JsonText(answer);
    if (answer.is_array()) {
      JSONRESP = answer;
      return;
    }
    // A lone "result" member whose first element is a string leaves JSONRESP empty so BuildResult
    // takes the text from STRRESP; a first element that is an array becomes the result itself.
    if (answer.is_object() && answer.size() == 1 && answer.contains("result")) {
      const Json& inner = answer["result"];
      if (inner.is_array() && !inner.empty()) {
        if (inner[0].is_string()) return;
        if (inner[0].is_array()) {
          JSONRESP = inner[0];
          return;
        }
      }
    }
    // Any other answer, objects and scalars alike, is wrapped as a one-element array.
    JSONRESP = Json::array({answer});
  } catch (const std::exception& e) {
    // The error text is put before whatever STRRESP already held, which stays after the '|'.
    STRRESP = "error: (" + REST_FUNCTION + ") " + e.what() + "|" + STRRESP;
  }
}

Json TRestPadrao::BuildResult() const {
  // Empty answers give an empty array, whether no text, "[]" or "{}".
  if (STRRESP.empty() || STRRESP == "[]" || STRRESP == "{}") return Json::array();
  if (!JSONRESP.empty()) return JSONRESP;
  std::string text = STRRESP;
  // Example: STRRESP {"result":["ok"]} yields the text between the first ":[" and the last ']',
  // quotes removed, so the result is [{"result":"ok"}]; without those markers the whole text is
  // used.
  if (STRRESP.front() == '{') {
    size_t open = STRRESP.find(":[");
    size_t close = STRRESP.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close >= open + 2)
      text = RemoveAspas(STRRESP.substr(open + 2, close - open - 2));
  }
  return Json::array({Json{{"result", text}}});
}

Json TRestPadrao::ExecutaComandoRest(std::string URL, std::string funcao,
                                     const std::optional<Json>& params, const std::string& username,
                                     const std::string& password, int waiting,
                                     const std::optional<Json>& joHeader, int pTimeout, int pRetry,
                                     const std::string& pMethod) {
  Json result = Json::array();
  // Cleared here as well so a call turned away as busy leaves no earlier answer behind.
  LastStatus = 0;
  LastBody.clear();
  LastRedirected = false;
  if (USING_REST) {
    // Waits in 100 ms steps while busy, e.g. waiting 1000 allows 10 checks; if still busy, an
    // empty array returns without sending.
    for (int i = 0; i < waiting / 100; ++i) {
      if (!USING_REST) break;
      SleepMs(100);
    }
    if (USING_REST) return result;
  }

  USING_REST = true;
  // Clears USING_REST when the block ends, including when an exception leaves it.
  struct ClearBusy {
    std::atomic<bool>& flag;
    ~ClearBusy() { flag = false; }
  };
  {
    ClearBusy clear{USING_REST};
    const std::string lower = Lower(URL);
    if (!lower.starts_with("http://") && !lower.starts_with("https://")) URL = "http://" + URL;
    if (URL.ends_with('/')) URL.pop_back();
    if (funcao.ends_with('/')) funcao.pop_back();

    HttpRequest request =
        BuildRequest(URL + "/" + funcao, params, username, password, joHeader, pTimeout, pMethod);

    STRRESP.clear();
    JSONRESP = Json::array();
    REST_FUNCTION = funcao;
    LastStatus = 0;
    LastBody.clear();
    LastRedirected = false;
    try {
      const HttpResponse response = http_->Execute(request);
      LastStatus = response.status;
      LastBody = response.body;
      LastRedirected = response.redirected;
      RESTRequest1AfterExecute(response);
    } catch (const ServerKeyRefused&) {
      // Not a transport failure to retry: the server is not the one trusted.
      throw;
    } catch (const std::exception& e) {
      STRRESP = "error: (" + REST_FUNCTION + ") " + e.what() + "|" + STRRESP;
    }
    // Pauses up to waiting/200 steps of 100 ms, ending early once STRRESP holds text.
    for (int i = 0; i < waiting / 200; ++i) {
      if (!STRRESP.empty()) break;
      SleepMs(100);
    }
    result = BuildResult();
  }

  // pRetry of zero or more overrides Retry; e.g. Retry 2 with pRetry -1 allows the first call plus
  // two retries, each recursion passing one fewer.
  int retries = 0;
  if (Retry > 0) retries = Retry;
  if (pRetry >= 0) retries = pRetry;
  // The result text is lower-cased before the search, so the failed-request words match in any
  // case.
  if (retries > 0 && Lower(JsonText(result)).find(kFailedRequestWords) != std::string::npos) {
    SleepMs(RetryPauseMs);
    result = ExecutaComandoRest(URL, funcao, params, username, password, waiting, joHeader,
                                pTimeout, retries - 1, pMethod);
  }
  return result;
}

}  // namespace pontalis
