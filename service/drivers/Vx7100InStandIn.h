#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/Json.h"
#include "drivers/Vx7100InSdk.h"

namespace pontalis {

// One punch record as GetAttLogs_BZ900 delivers it (month counted from 0).
struct Vx7100InPunch {
  std::string nsr;
  std::string pis;  // "." for a record without punch
  int year = 2024, month = 0, day = 1, hour = 0, minute = 0, second = 0;
};

struct Vx7100InUser {
  std::string name, password, pis, cpf, card;
  int privilege = 0;
};

// What a stand-in SDK answers, and what it was asked. Shared by every
// stand-in object made from it, so a test can look at it after the driver
// has freed its SDK object.
struct Vx7100InStandInState {
  // Script.
  bool connect_ok = true;
  bool set_user_ok = true;
  bool delete_ok = true;
  std::optional<int> last_error;  // none: GetLastError leaves its out value alone
  std::string com_failure;        // name of a method that fails at the COM level
  std::vector<Vx7100InPunch> punches;
  std::string serial_number;     // empty: GetSerialNumber fails
  bool time_ok = true;           // GetDeviceTime and SetDeviceTime2 succeed
  long long clock_offset_s = 0;  // the clock's time minus the computer's
  // Clock contents and record of calls, e.g. "Connect_Net(10.0.0.7,4370)".
  std::map<std::string, Vx7100InUser> users;  // by enrolment number
  std::vector<std::string> calls;
  int live_objects = 0;  // stand-in objects not yet destroyed
};

// An SDK of our own that plays a VX7100-IN clock from a script: for tests,
// and on platforms without the maker's COM object.
class Vx7100InStandIn : public Vx7100InSdk {
 public:
  explicit Vx7100InStandIn(std::shared_ptr<Vx7100InStandInState> state);
  ~Vx7100InStandIn() override;
  Vx7100InStandIn(const Vx7100InStandIn&) = delete;
  Vx7100InStandIn& operator=(const Vx7100InStandIn&) = delete;

  // A factory whose objects all share the given state.
  static Vx7100InSdkFactory Factory(std::shared_ptr<Vx7100InStandInState> state);
  // Reads a script: {"connect_ok":true, "set_user_ok":true, "delete_ok":true,
  // "last_error":-3, "serial_number":"00072000000000001",
  // "punches":[{"nsr":"1","pis":"012345678901","year":2024,
  // "month":5,"day":20,"hour":14,"minute":7,"second":0}]}; absent members keep
  // their defaults. Throws std::runtime_error for a malformed script.
  static Vx7100InStandInState FromScript(const Json& script);

  bool SetCommPassword(int CommKey) override;
  bool SetAesPassword(const std::string& CommKey) override;
  bool Connect_Net(const std::string& IPAdd, int Port) override;
  bool RegEvent(int dwMachineNumber, int EventMask) override;
  bool SetOprateCPF(int dwMachineNumber, const std::string& CPF) override;
  bool EnableDevice(int dwMachineNumber, bool bFlag) override;
  bool SSR_SetUserInfoEx_BZ900(int dwMachineNumber, const std::string& dwEnrollNumber,
                               const std::string& Name, const std::string& Password, int Privilege,
                               const std::string& pis, const std::string& CPF,
                               const std::string& CARD) override;
  bool SSR_DeleteEnrollDataExt_BZ900(int dwMachineNumber, const std::string& dwEnrollNumber,
                                     int dwBackupNumber) override;
  bool RefreshData(int dwMachineNumber) override;
  bool SetSeekPosition(int dwMachineNumber, int Position) override;
  bool GetAttLogs_BZ900(int dwMachineNumber, std::string& nsr, std::string& pis, int& dwYear,
                        int& dwMonth, int& dwDay, int& dwHour, int& dwMinute,
                        int& dwSecond) override;
  bool GetLastError(int& dwErrorCode) override;
  bool GetSerialNumber(int dwMachineNumber, std::string& dwSerialNumber) override;
  void Disconnect() override;
  bool GetDeviceTime(int dwMachineNumber, int& dwYear, int& dwMonth, int& dwDay, int& dwHour,
                     int& dwMinute, int& dwSecond) override;
  bool SetDeviceTime2(int dwMachineNumber, int dwYear, int dwMonth, int dwDay, int dwHour,
                      int dwMinute, int dwSecond) override;

 private:
  void Record(const std::string& method, const std::string& args);

  std::shared_ptr<Vx7100InStandInState> state_;
  std::deque<Vx7100InPunch> pending_;  // what the next reads deliver
};

}  // namespace pontalis
