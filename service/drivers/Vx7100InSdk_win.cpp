// windows.h first: the COM headers build on its types.
#include <windows.h>
// clang-format off
#include <objbase.h>
#include <oleauto.h>
// clang-format on

#include <deque>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "drivers/Vx7100InSdk.h"
#include "platform/WinText.h"

namespace pontalis {
namespace {

// The maker's SDK class; its dual interface is reached late-bound through
// IDispatch, method by method, by name.
constexpr CLSID kSdkClass = {
    0x00853A19, 0xBD51, 0x419B, {0x92, 0x69, 0x2D, 0xAB, 0xE5, 0x7E, 0xB6, 0x1F}};

std::string HresultText(const char* what, HRESULT hr) {
  return std::string(what) + ": " + SystemErrorText(static_cast<unsigned long>(hr));
}

// One VARIANT, cleared when it goes.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* get() { return &v_; }

  static void Int(VARIANT& v, int value) {
    v.vt = VT_I4;
    v.lVal = value;
  }
  static void Bool(VARIANT& v, bool value) {
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }

 private:
  VARIANT v_;
};

// Owns the BSTRs handed to one call, in or out.
class BstrList {
 public:
  BstrList() = default;
  BstrList(const BstrList&) = delete;
  BstrList& operator=(const BstrList&) = delete;
  ~BstrList() {
    for (BSTR b : strings_) SysFreeString(b);
  }
  BSTR* Add(const std::string& utf8) {
    const std::wstring wide = WideFromUtf8(utf8);
    BSTR b = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (b == nullptr) throw std::runtime_error("out of memory for an SDK argument");
    strings_.push_back(b);
    return &strings_.back();
  }

 private:
  std::deque<BSTR> strings_;  // a deque keeps the slots in place as it grows
};

// Keeps COM started on the creating thread for as long as the SDK object
// lives (the cycle runs on one thread; COM counts the calls).
class ComApartment {
 public:
  ComApartment() : started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (started_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool started_;
};

class ComSdk : public Vx7100InSdk {
 public:
  ComSdk(std::unique_ptr<ComApartment> apartment, IDispatch* object)
      : apartment_(std::move(apartment)), object_(object) {}
  // The object goes before the apartment that holds it.
  ~ComSdk() override { object_->Release(); }
  ComSdk(const ComSdk&) = delete;
  ComSdk& operator=(const ComSdk&) = delete;

  bool SetCommPassword(int CommKey) override {
    std::vector<VARIANT> a(1);
    Variant::Int(a[0], CommKey);
    return CallBool(L"SetCommPassword", a);
  }
  bool SetAesPassword(const std::string& CommKey) override {
    BstrList s;
    std::vector<VARIANT> a(1);
    Str(a[0], s, CommKey);
    return CallBool(L"SetAesPassword", a);
  }
  bool Connect_Net(const std::string& IPAdd, int Port) override {
    BstrList s;
    std::vector<VARIANT> a(2);
    Str(a[0], s, IPAdd);
    Variant::Int(a[1], Port);
    return CallBool(L"Connect_Net", a);
  }
  bool RegEvent(int dwMachineNumber, int EventMask) override {
    std::vector<VARIANT> a(2);
    Variant::Int(a[0], dwMachineNumber);
    Variant::Int(a[1], EventMask);
    return CallBool(L"RegEvent", a);
  }
  bool SetOprateCPF(int dwMachineNumber, const std::string& CPF) override {
    BstrList s;
    std::vector<VARIANT> a(2);
    Variant::Int(a[0], dwMachineNumber);
    Str(a[1], s, CPF);
    return CallBool(L"SetOprateCPF", a);
  }
  bool EnableDevice(int dwMachineNumber, bool bFlag) override {
    std::vector<VARIANT> a(2);
    Variant::Int(a[0], dwMachineNumber);
    Variant::Bool(a[1], bFlag);
    return CallBool(L"EnableDevice", a);
  }
  bool SSR_SetUserInfoEx_BZ900(int dwMachineNumber, const std::string& dwEnrollNumber,
                               const std::string& Name, const std::string& Password, int Privilege,
                               const std::string& pis, const std::string& CPF,
                               const std::string& CARD) override {
    BstrList s;
    std::vector<VARIANT> a(8);
    Variant::Int(a[0], dwMachineNumber);
    Str(a[1], s, dwEnrollNumber);
    Str(a[2], s, Name);
    Str(a[3], s, Password);
    Variant::Int(a[4], Privilege);
    Str(a[5], s, pis);
    Str(a[6], s, CPF);
    Str(a[7], s, CARD);
    return CallBool(L"SSR_SetUserInfoEx_BZ900", a);
  }
  bool SSR_DeleteEnrollDataExt_BZ900(int dwMachineNumber, const std::string& dwEnrollNumber,
                                     int dwBackupNumber) override {
    BstrList s;
    std::vector<VARIANT> a(3);
    Variant::Int(a[0], dwMachineNumber);
    Str(a[1], s, dwEnrollNumber);
    Variant::Int(a[2], dwBackupNumber);
    return CallBool(L"SSR_DeleteEnrollDataExt_BZ900", a);
  }
  bool RefreshData(int dwMachineNumber) override {
    std::vector<VARIANT> a(1);
    Variant::Int(a[0], dwMachineNumber);
    return CallBool(L"RefreshData", a);
  }
  bool SetSeekPosition(int dwMachineNumber, int Position) override {
    std::vector<VARIANT> a(2);
    Variant::Int(a[0], dwMachineNumber);
    Variant::Int(a[1], Position);
    return CallBool(L"SetSeekPosition", a);
  }
  bool GetAttLogs_BZ900(int dwMachineNumber, std::string& nsr, std::string& pis, int& dwYear,
                        int& dwMonth, int& dwDay, int& dwHour, int& dwMinute,
                        int& dwSecond) override {
    BstrList s;
    BSTR* nsr_out = s.Add(nsr);
    BSTR* pis_out = s.Add(pis);
    LONG numbers[6] = {dwYear, dwMonth, dwDay, dwHour, dwMinute, dwSecond};
    std::vector<VARIANT> a(9);
    Variant::Int(a[0], dwMachineNumber);
    a[1].vt = VT_BSTR | VT_BYREF;
    a[1].pbstrVal = nsr_out;
    a[2].vt = VT_BSTR | VT_BYREF;
    a[2].pbstrVal = pis_out;
    for (int i = 0; i < 6; ++i) {
      a[3 + i].vt = VT_I4 | VT_BYREF;
      a[3 + i].plVal = &numbers[i];
    }
    const bool result = CallBool(L"GetAttLogs_BZ900", a);
    // The callee may have replaced the strings; the list frees whatever is
    // in its slots now.
    nsr = *nsr_out != nullptr ? Utf8FromWide(std::wstring(*nsr_out, SysStringLen(*nsr_out))) : "";
    pis = *pis_out != nullptr ? Utf8FromWide(std::wstring(*pis_out, SysStringLen(*pis_out))) : "";
    dwYear = numbers[0];
    dwMonth = numbers[1];
    dwDay = numbers[2];
    dwHour = numbers[3];
    dwMinute = numbers[4];
    dwSecond = numbers[5];
    return result;
  }
  bool GetLastError(int& dwErrorCode) override {
    LONG code = dwErrorCode;
    std::vector<VARIANT> a(1);
    a[0].vt = VT_I4 | VT_BYREF;
    a[0].plVal = &code;
    const bool result = CallBool(L"GetLastError", a);
    dwErrorCode = code;
    return result;
  }
  void Disconnect() override {
    std::vector<VARIANT> none;
    Variant result;
    Call(L"Disconnect", none, result.get());
  }

 private:
  static void Str(VARIANT& v, BstrList& strings, const std::string& utf8) {
    v.vt = VT_BSTR;
    v.bstrVal = *strings.Add(utf8);
  }

  // Calls a method with the arguments in declaration order. IDispatch takes
  // them last to first. Throws for a failure at the COM level.
  void Call(const wchar_t* name, std::vector<VARIANT>& args, VARIANT* result) {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) throw std::runtime_error(HresultText(Utf8FromWide(name).c_str(), hr));
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{};
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    EXCEPINFO error{};
    UINT bad_argument = 0;
    hr = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result,
                         &error, &bad_argument);
    if (error.bstrSource != nullptr) SysFreeString(error.bstrSource);
    if (error.bstrHelpFile != nullptr) SysFreeString(error.bstrHelpFile);
    std::string description;
    if (error.bstrDescription != nullptr) {
      description = Utf8FromWide(error.bstrDescription);
      SysFreeString(error.bstrDescription);
    }
    if (FAILED(hr)) {
      std::string text = HresultText(Utf8FromWide(name).c_str(), hr);
      if (!description.empty()) text += " " + description;
      throw std::runtime_error(text);
    }
  }

  bool CallBool(const wchar_t* name, std::vector<VARIANT>& args) {
    Variant result;
    Call(name, args, result.get());
    Variant as_bool;
    if (FAILED(VariantChangeType(as_bool.get(), result.get(), 0, VT_BOOL))) return false;
    return as_bool.get()->boolVal != VARIANT_FALSE;
  }

  std::unique_ptr<ComApartment> apartment_;
  IDispatch* object_;
};

}  // namespace

// Null when the class is not registered (as under Wine) or cannot be
// created: the driver then fails every call.
std::unique_ptr<Vx7100InSdk> CreateVx7100InSdk() {
  auto apartment = std::make_unique<ComApartment>();
  IDispatch* object = nullptr;
  const HRESULT hr =
      CoCreateInstance(kSdkClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                       IID_IDispatch, reinterpret_cast<void**>(&object));
  if (FAILED(hr) || object == nullptr) return nullptr;
  return std::make_unique<ComSdk>(std::move(apartment), object);
}

}  // namespace pontalis
