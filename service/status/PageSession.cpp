/*
 * Keeps one-use login codes and page sessions as two lists of random ids with expiry times,
 * guarded by a single mutex. Every operation first prunes the list it touches, and lookups compare
 * ids with SecretsEqual across the whole list. Redeem consumes a code under the lock, then
 * releases the lock before NewSession takes it again to open the session.
 */
#include "status/PageSession.h"

#include <algorithm>

#include "status/OperatorToken.h"

namespace pontalis::status {
namespace {

// Enough sessions for every operator; the oldest go first beyond it.
constexpr size_t kMaxEntries = 256;

constexpr size_t kIdBytes = 32;

}  // namespace

// Expired entries go first, then at most one entry from the front, which keeps each list at no
// more than 256 after the caller's push. Both lists are appended in creation order with a fixed
// lifetime, so the front is the oldest entry. Example: 256 live entries, the front is dropped
// leaving 255, and the push brings the list back to 256.
void PageSessions::Prune(std::vector<Entry>& entries, Clock::time_point now) {
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [now](const Entry& e) { return e.expires <= now; }),
                entries.end());
  if (entries.size() >= kMaxEntries) entries.erase(entries.begin());
}

std::string PageSessions::NewCode(Clock::time_point now) {
  // The id is drawn before the lock is taken, so a throw from the random source leaves the list
  // untouched.
  std::string code = RandomBase64Url(kIdBytes);
  std::lock_guard lock(mutex_);
  Prune(codes_, now);
  codes_.push_back({code, now + kCodeLife});
  return code;
}

std::optional<std::string> PageSessions::Redeem(const std::string& code, Clock::time_point now) {
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    Prune(codes_, now);
    auto match = codes_.end();
    // The loop visits every entry without breaking early, so the time taken does not reveal where
    // a match sits.
    for (auto it = codes_.begin(); it != codes_.end(); ++it) {
      if (SecretsEqual(it->id, code)) match = it;
    }
    if (match != codes_.end()) {
      codes_.erase(match);
      found = true;
    }
  }
  // The lock scope has already ended here; NewSession locks the same mutex, and std::mutex is not
  // recursive.
  if (!found) return std::nullopt;
  return NewSession(now);
}

std::string PageSessions::NewSession(Clock::time_point now) {
  std::string id = RandomBase64Url(kIdBytes);
  std::lock_guard lock(mutex_);
  Prune(sessions_, now);
  sessions_.push_back({id, now + kSessionLife});
  return id;
}

bool PageSessions::Valid(const std::string& cookie_header, Clock::time_point now) {
  const std::string id = CookieValue(cookie_header, kCookieName);
  // A request without the cookie is refused before any lock or comparison.
  if (id.empty()) return false;
  std::lock_guard lock(mutex_);
  Prune(sessions_, now);
  bool found = false;
  for (const Entry& e : sessions_) found |= SecretsEqual(e.id, id);
  return found;
}

std::string PageSessions::SetCookie(const std::string& id) {
  // Max-Age is kSessionLife in seconds: 12 hours gives 43200.
  return std::string(kCookieName) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kSessionLife).count());
}

// Splits the header on ';', skips leading spaces and returns the value of the first pair whose
// name matches exactly. Example: "a=1; pontalis_sessao=xyz" gives "xyz".
std::string CookieValue(const std::string& header, const std::string& name) {
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    size_t start = at;
    while (start < end && header[start] == ' ') ++start;
    const size_t equals = header.find('=', start);
    if (equals != std::string::npos && equals < end &&
        header.compare(start, equals - start, name) == 0 && equals - start == name.size()) {
      return header.substr(equals + 1, end - equals - 1);
    }
    at = end + 1;
  }
  return {};
}

}  // namespace pontalis::status
