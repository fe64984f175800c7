#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pontalis::status {

// The page's logins, kept in memory only: one-use login codes that
// `Pontalis --page` asks for, and the sessions that a code or the token
// typed into the login form opens. Ids are random and compared in constant
// time; a restart of the service ends every session.
class PageSessions {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kCodeLife{2};
  static constexpr std::chrono::hours kSessionLife{12};
  static constexpr const char* kCookieName = "pontalis_sessao";

  // A new one-use login code.
  std::string NewCode(Clock::time_point now = Clock::now());
  // Takes the code (it never works again); a new session id when the code
  // was given out and has not expired.
  std::optional<std::string> Redeem(const std::string& code, Clock::time_point now = Clock::now());
  // A new session (the login form, after the token was checked).
  std::string NewSession(Clock::time_point now = Clock::now());
  // Whether a Cookie header carries a live session.
  bool Valid(const std::string& cookie_header, Clock::time_point now = Clock::now());

  // The Set-Cookie value for a session id.
  static std::string SetCookie(const std::string& id);

 private:
  struct Entry {
    std::string id;
    Clock::time_point expires;
  };
  // Drops the expired entries; the caller holds the mutex.
  static void Prune(std::vector<Entry>& entries, Clock::time_point now);

  std::mutex mutex_;
  std::vector<Entry> codes_;
  std::vector<Entry> sessions_;
};

// The value of cookie `name` in a Cookie header; empty when absent.
std::string CookieValue(const std::string& header, const std::string& name);

}  // namespace pontalis::status
