/*
 * Builds an alert's text in three forms: a JSON webhook body, an e-mail subject and a whole e-mail
 * message. Times are broken down into UTC with the chrono calendar types and printed three ways:
 * ISO for the JSON, day/month/year for the body, and RFC 5322 for the Date header. The message
 * joins headers made single-line by OneLine, a Base64 encoded-word subject cut to kSubjectBytes at
 * a UTF-8 boundary, and a body with CRLF line ends.
 */
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "alerts/Alert.h"

namespace pontalis::alerts {
namespace {

constexpr size_t kSubjectBytes = 150;

// UTC broken down without the C library's time zone calls.
struct UtcParts {
  int year, month, day, weekday, hour, minute, second;
};

UtcParts BreakDown(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const sys_seconds s = floor<seconds>(t);
  const sys_days days = floor<std::chrono::days>(s);
  const year_month_day ymd(days);
  const hh_mm_ss<seconds> time(s - days);
  // Month and day go through unsigned because the chrono types convert only that way; c_encoding
  // gives Sunday as 0, which matches the order of kDays in MailDate.
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(weekday(days).c_encoding()),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

std::string IsoUtc(std::chrono::system_clock::time_point t) {
  const UtcParts p = BreakDown(t);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return text;
}

std::string PeopleUtc(std::chrono::system_clock::time_point t) {
  const UtcParts p = BreakDown(t);
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", p.day, p.month, p.year, p.hour,
                p.minute, p.second);
  return text;
}

// The Date header's form (RFC 5322), always in UTC.
std::string MailDate(std::chrono::system_clock::time_point t) {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const UtcParts p = BreakDown(t);
  char text[48];
  // The % 7 and (month + 11) % 12 keep both indexes in range: month 1 gives index 0 and month 12
  // gives 11.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[p.weekday % 7],
                p.day, kMonths[(p.month + 11) % 12], p.year, p.hour, p.minute, p.second);
  return text;
}

std::string Base64(const std::string& bytes) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Each whole 3-byte group becomes four digits; the i + 2 < size test leaves a tail of 0, 1 or 2
  // bytes. For example, 4 bytes give one group and a tail of 1.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += kDigits[(n >> 6) & 63];
    out += kDigits[n & 63];
  }
  // A tail of one byte gives two digits and "==", and a tail of two bytes gives three digits and
  // "=".
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A header value on one line: line breaks would start headers of their own.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

// Cut at a character boundary of UTF-8.
std::string CutUtf8(const std::string& text, size_t bytes) {
  // Text is cut only when it is past the limit. The end then steps back over continuation bytes
  // (10xxxxxx) so no multibyte character is split, and the appended ellipsis adds three more
  // bytes.
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "…";
}

// The body with CRLF line ends, and a leading dot doubled is left to the
// SMTP client (libcurl escapes dots itself).
std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // CR is dropped and every LF becomes CRLF, so both CRLF and bare LF input come out as a single
    // CRLF.
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

std::string AlertJson(const Alert& alert, const std::string& instance) {
  nlohmann::ordered_json j;
  j["kind"] = alert.kind;
  j["serial"] = alert.serial;
  j["name"] = alert.name;
  j["place"] = alert.place;
  j["address"] = alert.address;
  j["time"] = IsoUtc(alert.time);
  j["text"] = alert.text;
  j["instance"] = instance;
  // The replace handler substitutes invalid UTF-8 instead of throwing, so any alert text still
  // yields a body.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string AlertSubject(const Alert& alert, const std::string& instance) {
  // With an empty instance the subject reads "Pontalis: TEXT".
  const std::string who = instance.empty() ? "Pontalis" : "Pontalis " + instance;
  return CutUtf8(OneLine(who + ": " + alert.text), kSubjectBytes);
}

std::string AlertMessage(const Alert& alert, const std::string& instance, const std::string& from,
                         const std::string& to) {
  std::string body = alert.text + "\n\n";
  // The clock lines appear only when the alert has a serial, since the service's own events carry
  // none.
  if (!alert.serial.empty()) {
    body += "Relógio: " + alert.serial;
    if (!alert.name.empty()) body += " — " + alert.name;
    if (!alert.place.empty()) body += " (" + alert.place + ")";
    body += "\nEndereço: " + alert.address + "\n";
  }
  body += "Evento: " + alert.kind + "\nInstância: " + instance +
          "\nHora (UTC): " + PeopleUtc(alert.time) + "\n";
  // The subject is Base64 inside an encoded word so non-ASCII text can sit in the header; From and
  // To go through OneLine so neither value can start a header of its own.
  return "Date: " + MailDate(alert.time) + "\r\n" + "From: " + OneLine(from) + "\r\n" +
         "To: " + OneLine(to) + "\r\n" + "Subject: =?UTF-8?B?" +
         Base64(AlertSubject(alert, instance)) + "?=\r\n" + "MIME-Version: 1.0\r\n" +
         "Content-Type: text/plain; charset=UTF-8\r\n" + "Content-Transfer-Encoding: 8bit\r\n" +
         "\r\n" + CrLf(body);
}

}  // namespace pontalis::alerts
