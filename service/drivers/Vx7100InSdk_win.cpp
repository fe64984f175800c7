#include <windows.h>
// after windows.h, which they need
#include <objbase.h>
#include <oleauto.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "drivers/Vx7100InSdk.h"
#include "platform/Utf16.h"
#include "platform/WinText.h"

namespace pontalis {
namespace {

// The SDK's COM class; its dual interface is reached through IDispatch, by
// method name, so no type library is needed to build.
constexpr CLSID kSdkClass = {
    0x00853A19, 0xBD51, 0x419B, {0x92, 0x69, 0x2D, 0xAB, 0xE5, 0x7E, 0xB6, 0x1F}};

// A BSTR owned here: freed on destruction (also after the SDK replaced it
// through a by-reference argument).
class Bstr {
 public:
  explicit Bstr(const std::string& utf8) {
    const std::wstring wide = WideFromUtf8(utf8);
    text_ = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (text_ == nullptr) throw std::runtime_error("out of memory");
  }
  ~Bstr() { ::SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR* Address() { return &text_; }
  BSTR get() const { return text_; }
  std::string ToUtf8() const {
    if (text_ == nullptr) return {};
    return Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(text_), ::SysStringLen(text_)));
  }

 private:
  BSTR text_ = nullptr;
};

// One argument of a call through IDispatch.
VARIANT Int(LONG value) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
VARIANT Bool(bool value) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
// The text stays owned by the Bstr; the variant only refers to it.
VARIANT Text(const Bstr& text) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text.get();
  return v;
}
VARIANT IntRef(LONG* value) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_I4 | VT_BYREF;
  v.plVal = value;
  return v;
}
VARIANT TextRef(Bstr& text) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_BSTR | VT_BYREF;
  v.pbstrVal = text.Address();
  return v;
}

// The six date and time values (year, month, day, hour, minute, second) that
// the SDK fills in by reference: taken from the caller's variables, handed
// over as references, and copied back.
class DateTimeRefs {
 public:
  DateTimeRefs(int& year, int& month, int& day, int& hour, int& minute, int& second)
      : out_{&year, &month, &day, &hour, &minute, &second} {
    for (size_t i = 0; i < out_.size(); ++i) values_[i] = *out_[i];
  }
  DateTimeRefs(const DateTimeRefs&) = delete;
  DateTimeRefs& operator=(const DateTimeRefs&) = delete;

  // Appends the six references to a call's arguments.
  std::vector<VARIANT> After(std::vector<VARIANT> args) {
    for (LONG& value : values_) args.push_back(IntRef(&value));
    return args;
  }
  void CopyBack() const {
    for (size_t i = 0; i < out_.size(); ++i) *out_[i] = values_[i];
  }

 private:
  std::array<int*, 6> out_;
  std::array<LONG, 6> values_{};
};

// COM initialised on the calling thread for as long as the object lives.
class Apartment {
 public:
  Apartment() {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE: already initialised here, still to be balanced. A thread of
    // the other model (RPC_E_CHANGED_MODE) is usable as it is.
    owned_ = SUCCEEDED(hr);
  }
  ~Apartment() {
    if (owned_) ::CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

 private:
  bool owned_ = false;
};

class ComVx7100InSdk : public Vx7100InSdk {
 public:
  // Takes over the reference; the apartment outlives it.
  ComVx7100InSdk(std::unique_ptr<Apartment> apartment, IDispatch* sdk)
      : apartment_(std::move(apartment)), sdk_(sdk) {}
  ~ComVx7100InSdk() override { sdk_->Release(); }

  bool SetCommPassword(int CommKey) override { return Call(L"SetCommPassword", {Int(CommKey)}); }
  bool SetAesPassword(const std::string& CommKey) override {
    Bstr key(CommKey);
    return Call(L"SetAesPassword", {Text(key)});
  }
  bool Connect_Net(const std::string& IPAdd, int Port) override {
    Bstr address(IPAdd);
    return Call(L"Connect_Net", {Text(address), Int(Port)});
  }
  bool RegEvent(int dwMachineNumber, int EventMask) override {
    return Call(L"RegEvent", {Int(dwMachineNumber), Int(EventMask)});
  }
  bool SetOprateCPF(int dwMachineNumber, const std::string& CPF) override {
    Bstr cpf(CPF);
    return Call(L"SetOprateCPF", {Int(dwMachineNumber), Text(cpf)});
  }
  bool EnableDevice(int dwMachineNumber, bool bFlag) override {
    return Call(L"EnableDevice", {Int(dwMachineNumber), Bool(bFlag)});
  }
  bool SSR_SetUserInfoEx_BZ900(int dwMachineNumber, const std::string& dwEnrollNumber,
                               const std::string& Name, const std::string& Password, int Privilege,
                               const std::string& pis, const std::string& CPF,
                               const std::string& CARD) override {
    Bstr enroll(dwEnrollNumber), name(Name), password(Password), pis_text(pis), cpf(CPF),
        card(CARD);
    return Call(L"SSR_SetUserInfoEx_BZ900",
                {Int(dwMachineNumber), Text(enroll), Text(name), Text(password), Int(Privilege),
                 Text(pis_text), Text(cpf), Text(card)});
  }
  bool SSR_DeleteEnrollDataExt_BZ900(int dwMachineNumber, const std::string& dwEnrollNumber,
                                     int dwBackupNumber) override {
    Bstr enroll(dwEnrollNumber);
    return Call(L"SSR_DeleteEnrollDataExt_BZ900",
                {Int(dwMachineNumber), Text(enroll), Int(dwBackupNumber)});
  }
  bool RefreshData(int dwMachineNumber) override {
    return Call(L"RefreshData", {Int(dwMachineNumber)});
  }
  bool SetSeekPosition(int dwMachineNumber, int Position) override {
    return Call(L"SetSeekPosition", {Int(dwMachineNumber), Int(Position)});
  }
  bool GetAttLogs_BZ900(int dwMachineNumber, std::string& nsr, std::string& pis, int& dwYear,
                        int& dwMonth, int& dwDay, int& dwHour, int& dwMinute,
                        int& dwSecond) override {
    Bstr nsr_text(nsr), pis_text(pis);
    DateTimeRefs when(dwYear, dwMonth, dwDay, dwHour, dwMinute, dwSecond);
    const bool result = Call(L"GetAttLogs_BZ900", when.After({Int(dwMachineNumber),
                                                              TextRef(nsr_text), TextRef(pis_text)}));
    nsr = nsr_text.ToUtf8();
    pis = pis_text.ToUtf8();
    when.CopyBack();
    return result;
  }
  bool GetLastError(int& dwErrorCode) override {
    LONG code = dwErrorCode;
    const bool result = Call(L"GetLastError", {IntRef(&code)});
    dwErrorCode = code;
    return result;
  }
  bool GetSerialNumber(int dwMachineNumber, std::string& dwSerialNumber) override {
    Bstr serial(dwSerialNumber);
    const bool result = Call(L"GetSerialNumber", {Int(dwMachineNumber), TextRef(serial)});
    dwSerialNumber = serial.ToUtf8();
    return result;
  }
  void Disconnect() override { Call(L"Disconnect", {}); }
  bool GetDeviceTime(int dwMachineNumber, int& dwYear, int& dwMonth, int& dwDay, int& dwHour,
                     int& dwMinute, int& dwSecond) override {
    DateTimeRefs when(dwYear, dwMonth, dwDay, dwHour, dwMinute, dwSecond);
    const bool result = Call(L"GetDeviceTime", when.After({Int(dwMachineNumber)}));
    when.CopyBack();
    return result;
  }
  bool SetDeviceTime2(int dwMachineNumber, int dwYear, int dwMonth, int dwDay, int dwHour,
                      int dwMinute, int dwSecond) override {
    return Call(L"SetDeviceTime2", {Int(dwMachineNumber), Int(dwYear), Int(dwMonth), Int(dwDay),
                                    Int(dwHour), Int(dwMinute), Int(dwSecond)});
  }

 private:
  // Calls a method by name with the arguments in their declared order and
  // returns its Boolean result (false for a method without result). Throws
  // std::runtime_error when the call fails at the COM level.
  bool Call(const wchar_t* method, std::vector<VARIANT> args) {
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(method);
    HRESULT hr = sdk_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) throw Failure(method, hr);
    // IDispatch takes the arguments last to first.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    VARIANT result;
    ::VariantInit(&result);
    EXCEPINFO exception{};
    UINT bad_arg = 0;
    hr = sdk_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                      &exception, &bad_arg);
    std::string description;
    if (exception.bstrDescription != nullptr) {
      description = Utf16ToUtf8(
          std::u16string_view(reinterpret_cast<const char16_t*>(exception.bstrDescription),
                              ::SysStringLen(exception.bstrDescription)));
    }
    ::SysFreeString(exception.bstrSource);
    ::SysFreeString(exception.bstrDescription);
    ::SysFreeString(exception.bstrHelpFile);
    if (FAILED(hr)) {
      ::VariantClear(&result);
      if (!description.empty()) throw std::runtime_error(Narrow(method) + ": " + description);
      throw Failure(method, hr);
    }
    bool value = false;
    if (result.vt != VT_EMPTY && SUCCEEDED(::VariantChangeType(&result, &result, 0, VT_BOOL))) {
      value = result.boolVal != VARIANT_FALSE;
    }
    ::VariantClear(&result);
    return value;
  }

  static std::string Narrow(const wchar_t* text) { return Utf8FromWide(text); }
  static std::runtime_error Failure(const wchar_t* method, HRESULT hr) {
    return std::runtime_error(Narrow(method) + ": " +
                              SystemErrorText(static_cast<unsigned long>(hr)));
  }

  std::unique_ptr<Apartment> apartment_;
  IDispatch* sdk_;
};

}  // namespace

// Null when the SDK's class is not registered (or cannot be created); the
// driver then fails every call, as on a machine without the SDK.
std::unique_ptr<Vx7100InSdk> CreateVx7100InSdk() {
  auto apartment = std::make_unique<Apartment>();
  IDispatch* sdk = nullptr;
  const HRESULT hr =
      ::CoCreateInstance(kSdkClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                         IID_IDispatch, reinterpret_cast<void**>(&sdk));
  if (FAILED(hr) || sdk == nullptr) return nullptr;
  return std::make_unique<ComVx7100InSdk>(std::move(apartment), sdk);
}

}  // namespace pontalis
