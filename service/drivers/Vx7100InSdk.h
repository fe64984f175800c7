#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pontalis {

// The clock maker's SDK for the VX7100-IN clocks, reduced to the methods the
// driver calls. Texts are UTF-8 here; the Windows side hands them to the COM
// object as wide strings. Every method may throw std::runtime_error for a
// failure at the COM level; the Boolean results are the SDK's own.
class Vx7100InSdk {
 public:
  virtual ~Vx7100InSdk() = default;
  virtual bool SetCommPassword(int CommKey) = 0;
  virtual bool SetAesPassword(const std::string& CommKey) = 0;
  virtual bool Connect_Net(const std::string& IPAdd, int Port) = 0;
  virtual bool RegEvent(int dwMachineNumber, int EventMask) = 0;
  virtual bool SetOprateCPF(int dwMachineNumber, const std::string& CPF) = 0;
  virtual bool EnableDevice(int dwMachineNumber, bool bFlag) = 0;
  virtual bool SSR_SetUserInfoEx_BZ900(int dwMachineNumber, const std::string& dwEnrollNumber,
                                       const std::string& Name, const std::string& Password,
                                       int Privilege, const std::string& pis,
                                       const std::string& CPF, const std::string& CARD) = 0;
  virtual bool SSR_DeleteEnrollDataExt_BZ900(int dwMachineNumber, const std::string& dwEnrollNumber,
                                             int dwBackupNumber) = 0;
  virtual bool RefreshData(int dwMachineNumber) = 0;
  virtual bool SetSeekPosition(int dwMachineNumber, int Position) = 0;
  // One punch record per call; the out values are left alone except those
  // the SDK fills. An empty pis means no record is left; "." marks a record
  // without punch. dwMonth counts from 0.
  virtual bool GetAttLogs_BZ900(int dwMachineNumber, std::string& nsr, std::string& pis,
                                int& dwYear, int& dwMonth, int& dwDay, int& dwHour, int& dwMinute,
                                int& dwSecond) = 0;
  // Leaves dwErrorCode unchanged when the SDK has no code.
  virtual bool GetLastError(int& dwErrorCode) = 0;
  // The serial number of the connected clock.
  virtual bool GetSerialNumber(int dwMachineNumber, std::string& dwSerialNumber) = 0;
  virtual void Disconnect() = 0;
  // The clock's date and time, local, month counted from 1.
  virtual bool GetDeviceTime(int dwMachineNumber, int& dwYear, int& dwMonth, int& dwDay,
                             int& dwHour, int& dwMinute, int& dwSecond) = 0;
  virtual bool SetDeviceTime2(int dwMachineNumber, int dwYear, int dwMonth, int dwDay, int dwHour,
                              int dwMinute, int dwSecond) = 0;
};

// Creates one SDK object; may return null (the SDK is not installed), which
// the driver treats as an object whose every call fails.
using Vx7100InSdkFactory = std::function<std::unique_ptr<Vx7100InSdk>()>;

// The platform's SDK: the COM object on Windows. On POSIX there is no such
// object; see Vx7100InSdk_posix.cpp.
std::unique_ptr<Vx7100InSdk> CreateVx7100InSdk();

}  // namespace pontalis
