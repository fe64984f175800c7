/*
 * Reads a clock's time and sets it to the server's time, choosing the path by model. VX7100 goes
 * through device-library function pointers held in vexor_. VX7100-IN goes through a short-lived
 * TVx7100in driver whose SDK object BorrowedSdk exposes. Both calls check the model first and turn
 * any std::exception into a kFailed result. Times are compared and written as local wall-clock
 * fields, so drift is a plain difference of wall times.
 */
#include "drivers/ClockTime.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "drivers/Vx7100In.h"
#include "base/LocalTime.h"

namespace pontalis {
namespace {

constexpr const char* kVx7100 = "VX7100";
constexpr const char* kVx7100In = "VX7100-IN";
// The access key the service uses for every clock.
constexpr const char* kChaveAcesso = "0";
// Text results of the device library are at most this long.
constexpr size_t kTextSize = 512;

struct Wall {
  int year, month, day, hour, minute, second;  // month from 1
};

// A local date and time counted as seconds as if it were UTC, so two of them
// differ by their wall-clock distance.
std::optional<long long> WallSeconds(const Wall& w) {
  using namespace std::chrono;
  const year_month_day date{year{w.year}, month{unsigned(w.month)}, day{unsigned(w.day)}};
  // Seconds may reach 60, so a leap second reported by the clock is accepted; a negative month
  // wraps to a huge unsigned value and fails date.ok().
  if (!date.ok() || w.hour < 0 || w.hour > 23 || w.minute < 0 || w.minute > 59 || w.second < 0 ||
      w.second > 60) {
    return std::nullopt;
  }
  // Example: 2024-01-02 00:00:10 against 2024-01-01 23:59:50 differ by 20, since sys_days counts
  // whole days from 1970-01-01.
  return sys_days{date}.time_since_epoch().count() * 86400LL + w.hour * 3600LL + w.minute * 60LL +
         w.second;
}

Wall WallOf(std::time_t t) {
  const std::tm tm = ToLocalTime(t);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The device library's "hh:mm:ss dd/mm/aaaa".
std::optional<Wall> ParseLibraryTime(const char* text) {
  Wall w{};
  char tail = 0;
  // The trailing %c raises the count to 7 when any text follows the year, so only an exact form
  // such as "08:05:30 17/03/2024" yields 6.
  if (std::sscanf(text, "%2d:%2d:%2d %2d/%2d/%4d%c", &w.hour, &w.minute, &w.second, &w.day,
                  &w.month, &w.year, &tail) != 6) {
    return std::nullopt;
  }
  return w;
}

ClockTimeResult Failed(std::string why) { return {ClockTimeResult::kFailed, std::move(why), 0}; }

// A stand-alone driver whose SDK object the caller can reach too.
class BorrowedSdk {
 public:
  // The factory wrapper records the raw pointer of the SDK object it hands to the driver, while
  // the driver receives the object itself.
  BorrowedSdk(LogSink& log, const Vx7100InSdkFactory& factory, const std::string& cpf)
      : driver_(
            log,
            [this, factory] {
              // An empty factory yields null, which Connect then reports as no connection.
              auto sdk = factory ? factory() : nullptr;
              sdk_ = sdk.get();
              return sdk;
            },
            Settings(cpf)) {}

  // The connected SDK object, or null with `error` set.
  Vx7100InSdk* Connect(const ClockTarget& clock, std::string& error) {
    int port = 0;
    try {
      // std::stoi throws on text with no leading number or out of int range; trailing text after
      // the digits, as in "80x", is ignored.
      port = std::stoi(clock.porta);
    } catch (const std::exception&) {
      error = "porta inválida: " + clock.porta;
      return nullptr;
    }
    const int rc = driver_.VX7100IN_Conectar(1, clock.endereco_ip, port, "0", kChaveAcesso);
    // Only a return of 1 counts as connected; sdk_ is checked too because the factory may have
    // produced nothing.
    if (rc != 1 || sdk_ == nullptr) {
      error = "sem conexão (código " + std::to_string(rc) + ")";
      return nullptr;
    }
    connected_ = true;
    return sdk_;
  }

  // Disconnects only after a successful Connect and swallows errors, since a destructor must not
  // throw.
  ~BorrowedSdk() {
    if (connected_) {
      try {
        driver_.VX7100IN_Desconectar();
      } catch (const std::exception&) {
      }
    }
  }

 private:
  static Vx7100InSettings Settings(const std::string& cpf) {
    Vx7100InSettings settings;
    if (!cpf.empty()) settings.cpf_operador = cpf;
    settings.pausa_ms = 0;
    return settings;
  }

  // Must stay declared before driver_: members initialise in declaration order, so a later
  // initialiser would wipe a pointer the factory set while driver_ was being built.
  Vx7100InSdk* sdk_ = nullptr;
  TVx7100in driver_;
  bool connected_ = false;
};

}  // namespace

// Without a now function the real system time is used.
ClockTime::ClockTime(LogSink& log, Vexor7100TimeFunctions vexor, Vx7100InSdkFactory sdk,
                     std::string cpf_operador, std::function<std::time_t()> now)
    : log_(log),
      vexor_(vexor),
      sdk_(std::move(sdk)),
      cpf_operador_(std::move(cpf_operador)),
      now_(now ? std::move(now) : [] { return std::time(nullptr); }) {}

bool ClockTime::Supports(const std::string& modelo) {
  return modelo == kVx7100 || modelo == kVx7100In;
}

ClockTimeResult ClockTime::ReadDrift(const ClockTarget& clock) {
  if (!Supports(clock.modelo)) return {ClockTimeResult::kUnsupported, "não suportado", 0};
  std::optional<Wall> read;
  try {
    if (clock.modelo == kVx7100) {
      if (vexor_.RecuperarDataHora == nullptr) return Failed("biblioteca do relógio ausente");
      char text[kTextSize] = {};
      const int rc = vexor_.RecuperarDataHora(clock.endereco_ip.c_str(), kChaveAcesso,
                                              clock.porta.c_str(), text);
      // Forces a terminator even if the library filled the whole buffer, so the parse cannot run
      // past it.
      text[kTextSize - 1] = '\0';
      if (rc != 1) return Failed("sem resposta (código " + std::to_string(rc) + ")");
      read = ParseLibraryTime(text);
      if (!read) return Failed(std::string("hora ilegível: ") + text);
    } else {
      BorrowedSdk sdk(log_, sdk_, cpf_operador_);
      std::string error;
      Vx7100InSdk* connected = sdk.Connect(clock, error);
      if (connected == nullptr) return Failed(error);
      Wall w{};
      if (!connected->GetDeviceTime(1, w.year, w.month, w.day, w.hour, w.minute, w.second)) {
        return Failed("o relógio não informou a hora");
      }
      read = w;
    }
  } catch (const std::exception& e) {
    // Driver and library exceptions end as kFailed carrying their message.
    return Failed(e.what());
  }
  // The server time is sampled only after the clock answered. Example: clock 10:00:30 and server
  // 10:00:00 give drift +30, meaning the clock is ahead.
  const auto clock_seconds = WallSeconds(*read);
  const auto server_seconds = WallSeconds(WallOf(now_()));
  if (!clock_seconds || !server_seconds) return Failed("hora do relógio inválida");
  return {ClockTimeResult::kDone, {}, *clock_seconds - *server_seconds};
}

ClockTimeResult ClockTime::SetToServerTime(const ClockTarget& clock) {
  if (!Supports(clock.modelo)) return {ClockTimeResult::kUnsupported, "não suportado", 0};
  // Server time is taken once, before connecting, so time spent connecting is not added to what
  // the clock receives.
  const Wall now = WallOf(now_());
  try {
    if (clock.modelo == kVx7100) {
      if (vexor_.ConfigurarDataHora == nullptr) return Failed("biblioteca do relógio ausente");
      char digits[32];
      // Example: 2024-03-17 08:05:30 becomes "20240317080530".
      std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day,
                    now.hour, now.minute, now.second);
      const int rc = vexor_.ConfigurarDataHora(clock.endereco_ip.c_str(), kChaveAcesso,
                                               clock.porta.c_str(), digits);
      if (rc != 1) return Failed("o relógio recusou a hora (código " + std::to_string(rc) + ")");
    } else {
      BorrowedSdk sdk(log_, sdk_, cpf_operador_);
      std::string error;
      Vx7100InSdk* connected = sdk.Connect(clock, error);
      if (connected == nullptr) return Failed(error);
      if (!connected->SetDeviceTime2(1, now.year, now.month, now.day, now.hour, now.minute,
                                     now.second)) {
        return Failed("o relógio recusou a hora");
      }
    }
  } catch (const std::exception& e) {
    return Failed(e.what());
  }
  return {ClockTimeResult::kDone, {}, 0};
}

}  // namespace pontalis
