/*
 * Implements the SDK interface by playing a clock from a shared state. FromScript fills that state
 * from JSON, and Factory makes objects that all point to it. Each method first logs its call as
 * "Name(args)" in the state, then answers from the script. Users that are set or deleted change
 * the shared user map. Punches are copied into a per-object queue at construction and again by
 * SetSeekPosition, and GetAttLogs_BZ900 drains that queue one record per call. The device clock
 * exists only as an offset in seconds from this computer's local wall time: SetDeviceTime2 sets it
 * and GetDeviceTime applies it.
 */
#include "drivers/Vx7100InStandIn.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <stdexcept>

#include "base/LocalTime.h"

namespace pontalis {
namespace {

// Spells a flag for Record's argument text, as in "EnableDevice(1,true)".
std::string B(bool flag) { return flag ? "true" : "false"; }

// NSR as a number; none for a text that is not one (such records are
// delivered whatever the seek position).
std::optional<long long> NsrNumber(const std::string& nsr) {
  long long value = 0;
  auto [end, ec] = std::from_chars(nsr.data(), nsr.data() + nsr.size(), value);
  // The whole text must be consumed and fit a long long, so "12a" or an overflowing number give
  // none, while "-5" gives -5.
  if (ec != std::errc() || end != nsr.data() + nsr.size()) return std::nullopt;
  return value;
}

template <typename T>
void Take(const Json& script, const char* name, T& out) {
  // Leaves out untouched when the member is absent; a member of the wrong type makes get throw a
  // Json exception, which FromScript turns into runtime_error.
  if (auto it = script.find(name); it != script.end()) out = it->get<T>();
}

}  // namespace

Vx7100InStandIn::Vx7100InStandIn(std::shared_ptr<Vx7100InStandInState> state)
    : state_(std::move(state)), pending_(state_->punches.begin(), state_->punches.end()) {
  // Lets a test check that every object made was destroyed; the destructor undoes the count.
  ++state_->live_objects;
}

Vx7100InStandIn::~Vx7100InStandIn() { --state_->live_objects; }

Vx7100InSdkFactory Vx7100InStandIn::Factory(std::shared_ptr<Vx7100InStandInState> state) {
  // The lambda holds the shared_ptr by value, so the state lives at least as long as the factory
  // and every object it makes.
  return [state]() -> std::unique_ptr<Vx7100InSdk> {
    return std::make_unique<Vx7100InStandIn>(state);
  };
}

Vx7100InStandInState Vx7100InStandIn::FromScript(const Json& script) {
  Vx7100InStandInState state;
  try {
    // This runtime_error is not a Json::exception, so it leaves the try unchanged.
    if (!script.is_object()) throw std::runtime_error("the script is not an object");
    Take(script, "connect_ok", state.connect_ok);
    Take(script, "set_user_ok", state.set_user_ok);
    Take(script, "delete_ok", state.delete_ok);
    // Set only when present, so an absent member leaves the optional empty and GetLastError
    // reports no error.
    if (script.contains("last_error")) state.last_error = script["last_error"].get<int>();
    Take(script, "com_failure", state.com_failure);
    Take(script, "serial_number", state.serial_number);
    // A missing "punches" member yields an empty array; each punch must have nsr and pis (at
    // throws otherwise), while absent date parts keep Vx7100InPunch's defaults.
    for (const Json& p : script.value("punches", Json::array())) {
      Vx7100InPunch punch;
      punch.nsr = p.at("nsr").get<std::string>();
      punch.pis = p.at("pis").get<std::string>();
      Take(p, "year", punch.year);
      Take(p, "month", punch.month);
      Take(p, "day", punch.day);
      Take(p, "hour", punch.hour);
      Take(p, "minute", punch.minute);
      Take(p, "second", punch.second);
      state.punches.push_back(punch);
    }
  } catch (const Json::exception& e) {
    throw std::runtime_error(std::string("malformed stand-in script: ") + e.what());
  }
  return state;
}

void Vx7100InStandIn::Record(const std::string& method, const std::string& args) {
  state_->calls.push_back(method + "(" + args + ")");
  // The call is logged before the scripted failure, so a failing call still shows in calls;
  // com_failure holds a method name such as "Connect_Net", and an empty one matches no method.
  if (state_->com_failure == method) throw std::runtime_error("falha de COM em " + method);
}

bool Vx7100InStandIn::SetCommPassword(int CommKey) {
  Record("SetCommPassword", std::to_string(CommKey));
  return true;
}

bool Vx7100InStandIn::SetAesPassword(const std::string& CommKey) {
  Record("SetAesPassword", CommKey);
  return true;
}

bool Vx7100InStandIn::Connect_Net(const std::string& IPAdd, int Port) {
  Record("Connect_Net", IPAdd + "," + std::to_string(Port));
  // Only the connect result is scripted; the other setup calls always return true.
  return state_->connect_ok;
}

bool Vx7100InStandIn::RegEvent(int dwMachineNumber, int EventMask) {
  Record("RegEvent", std::to_string(dwMachineNumber) + "," + std::to_string(EventMask));
  return true;
}

bool Vx7100InStandIn::SetOprateCPF(int dwMachineNumber, const std::string& CPF) {
  Record("SetOprateCPF", std::to_string(dwMachineNumber) + "," + CPF);
  return true;
}

bool Vx7100InStandIn::EnableDevice(int dwMachineNumber, bool bFlag) {
  Record("EnableDevice", std::to_string(dwMachineNumber) + "," + B(bFlag));
  return true;
}

bool Vx7100InStandIn::SSR_SetUserInfoEx_BZ900(int dwMachineNumber,
                                              const std::string& dwEnrollNumber,
                                              const std::string& Name, const std::string& Password,
                                              int Privilege, const std::string& pis,
                                              const std::string& CPF, const std::string& CARD) {
  Record("SSR_SetUserInfoEx_BZ900", std::to_string(dwMachineNumber) + "," + dwEnrollNumber + "," +
                                        Name + "," + Password + "," + std::to_string(Privilege) +
                                        "," + pis + "," + CPF + "," + CARD);
  if (!state_->set_user_ok) return false;
  // Stores or replaces the user under its enrolment number; when set_user_ok is false the map is
  // left as it was.
  state_->users[dwEnrollNumber] = Vx7100InUser{Name, Password, pis, CPF, CARD, Privilege};
  return true;
}

bool Vx7100InStandIn::SSR_DeleteEnrollDataExt_BZ900(int dwMachineNumber,
                                                    const std::string& dwEnrollNumber,
                                                    int dwBackupNumber) {
  Record("SSR_DeleteEnrollDataExt_BZ900", std::to_string(dwMachineNumber) + "," + dwEnrollNumber +
                                              "," + std::to_string(dwBackupNumber));
  if (!state_->delete_ok) return false;
  // Erasing an unknown enrolment number changes nothing and still returns true.
  state_->users.erase(dwEnrollNumber);
  return true;
}

bool Vx7100InStandIn::RefreshData(int dwMachineNumber) {
  Record("RefreshData", std::to_string(dwMachineNumber));
  return true;
}

bool Vx7100InStandIn::SetSeekPosition(int dwMachineNumber, int Position) {
  Record("SetSeekPosition", std::to_string(dwMachineNumber) + "," + std::to_string(Position));
  // The queue is rebuilt from the full script, not from what remains, so punches already read come
  // back. Numeric NSRs below Position are dropped: NSRs "1", "2", "3", "x" with Position 2 leave
  // "2", "3", "x".
  pending_.clear();
  for (const auto& punch : state_->punches) {
    auto number = NsrNumber(punch.nsr);
    if (!number || *number >= Position) pending_.push_back(punch);
  }
  return true;
}

bool Vx7100InStandIn::GetAttLogs_BZ900(int dwMachineNumber, std::string& nsr, std::string& pis,
                                       int& dwYear, int& dwMonth, int& dwDay, int& dwHour,
                                       int& dwMinute, int& dwSecond) {
  Record("GetAttLogs_BZ900", std::to_string(dwMachineNumber));
  if (pending_.empty()) {
    // Only pis is cleared when nothing remains; nsr and the date values keep what the caller
    // passed.
    pis.clear();
    return false;
  }
  const Vx7100InPunch punch = pending_.front();
  pending_.pop_front();
  nsr = punch.nsr;
  pis = punch.pis;
  dwYear = punch.year;
  dwMonth = punch.month;
  dwDay = punch.day;
  dwHour = punch.hour;
  dwMinute = punch.minute;
  dwSecond = punch.second;
  return true;
}

bool Vx7100InStandIn::GetLastError(int& dwErrorCode) {
  Record("GetLastError", "");
  // dwErrorCode is written only when an error is scripted.
  if (state_->last_error) dwErrorCode = *state_->last_error;
  return state_->last_error.has_value();
}

bool Vx7100InStandIn::GetSerialNumber(int dwMachineNumber, std::string& dwSerialNumber) {
  Record("GetSerialNumber", std::to_string(dwMachineNumber));
  // With no scripted serial the out value is left untouched.
  if (state_->serial_number.empty()) return false;
  dwSerialNumber = state_->serial_number;
  return true;
}

void Vx7100InStandIn::Disconnect() { Record("Disconnect", ""); }

namespace {

// Seconds of a local date and time counted as if it were UTC: differences
// between two such values are differences of wall-clock time.
long long WallSeconds(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year{year} / std::chrono::month{unsigned(month)} /
                      std::chrono::day{unsigned(day)}};
  // sys_days counts days from 1970-01-01, so 1970-01-02 10:00:00 gives 1 * 86400 + 10 * 3600 =
  // 122400.
  return date.time_since_epoch().count() * 86400LL + hour * 3600LL + minute * 60LL + second;
}

long long WallNow() {
  // tm_year counts from 1900 and tm_mon from 0, hence the corrections before WallSeconds.
  const std::tm now = ToLocalTime(std::time(nullptr));
  return WallSeconds(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min,
                     now.tm_sec);
}

}  // namespace

bool Vx7100InStandIn::GetDeviceTime(int dwMachineNumber, int& dwYear, int& dwMonth, int& dwDay,
                                    int& dwHour, int& dwMinute, int& dwSecond) {
  Record("GetDeviceTime", std::to_string(dwMachineNumber));
  if (!state_->time_ok) return false;
  // An offset of 3600 makes the clock read one hour ahead of this computer's wall time.
  const long long wall = WallNow() + state_->clock_offset_s;
  const std::chrono::sys_days day{std::chrono::days{wall / 86400}};
  const std::chrono::year_month_day date{day};
  dwYear = int(date.year());
  dwMonth = int(unsigned(date.month()));
  dwDay = int(unsigned(date.day()));
  // For wall 122400: 122400 % 86400 = 36000 gives hour 10, 122400 % 3600 = 0 gives minute 0, and
  // 122400 % 60 gives second 0.
  dwHour = int(wall % 86400 / 3600);
  dwMinute = int(wall % 3600 / 60);
  dwSecond = int(wall % 60);
  return true;
}

bool Vx7100InStandIn::SetDeviceTime2(int dwMachineNumber, int dwYear, int dwMonth, int dwDay,
                                     int dwHour, int dwMinute, int dwSecond) {
  Record("SetDeviceTime2", std::to_string(dwMachineNumber) + "," + std::to_string(dwYear) + "," +
                               std::to_string(dwMonth) + "," + std::to_string(dwDay) + "," +
                               std::to_string(dwHour) + "," + std::to_string(dwMinute) + "," +
                               std::to_string(dwSecond));
  if (!state_->time_ok) return false;
  // The offset is the set time minus now, so a later GetDeviceTime returns the set time plus the
  // time passed since.
  state_->clock_offset_s =
      WallSeconds(dwYear, dwMonth, dwDay, dwHour, dwMinute, dwSecond) - WallNow();
  return true;
}

}  // namespace pontalis
