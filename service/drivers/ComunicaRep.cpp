/*
 * Sends and deletes employees, exports AFD records and reads serial numbers on clocks, dispatching
 * on the model name. VX7100 calls the device library's function pointers in settings_.vexor7100
 * with texts converted by ParaAnsi. VX7100-IN builds a fresh TVx7100in into vx7100in_ for each
 * call, and LiberaDriver frees it on exit. The IdClass models get a new TControl_Id_IdClass over
 * the shared rest_. Most methods return 1 for success, -2 for a refused wrapped call and -1 for an
 * unknown model or missing library function; driver codes are sometimes passed through unchanged.
 */
#include "drivers/ComunicaRep.h"

#include "drivers/AnsiText.h"
#include "drivers/TextUtil.h"

namespace pontalis {
namespace {

constexpr const char* kVx7100 = "VX7100";
constexpr const char* kVx7100In = "VX7100-IN";
constexpr const char* kIdClass = "IDCLASS";
constexpr const char* kIdClass671 = "IDCLASS671";
// The PIS length the device library takes; longer padded values are trimmed to it.
constexpr size_t kPisDigitos = 11;
// What the device library answers for a PIS it refuses.
constexpr int kPisInvalido = -5;

bool EhIdClass(const std::string& modelo) { return modelo == kIdClass || modelo == kIdClass671; }

// An employee without a PIS comes padded to zeros only. The library knows
// employees by PIS alone and passes all zeros as valid, so such employees
// would all share one PIS on the clock: none of them is sent by PIS.
bool SemPis(const std::string& pis) { return pis.find_first_not_of('0') == std::string::npos; }

// Clears the dispatcher's reference to the VX7100-IN driver, freeing it, on
// every way out of a call.
struct LiberaDriver {
  // A reference to vx7100in_, so the reset clears the member itself rather than a copy.
  std::unique_ptr<TVx7100in>& driver;
  ~LiberaDriver() { driver.reset(); }
};

}  // namespace

IdClassLogin IdClassLoginFor(const Settings& configuracao, const std::string& serial) {
  // Example: a section with usuario set and senha empty overrides only the user and keeps the
  // global password.
  IdClassLogin login{configuracao.idclass_user, configuracao.idclass_password};
  if (serial.empty()) return login;
  auto it = configuracao.clock_sections.find(serial);
  if (it == configuracao.clock_sections.end()) return login;
  if (!it->second.usuario.empty()) login.user = it->second.usuario;
  if (!it->second.senha.empty()) login.password = it->second.senha;
  return login;
}

// Borrows rest, which must outlive this object.
TComunicaRep::TComunicaRep(LogSink& log, TRestPadrao& rest, ComunicaRepSettings settings)
    : log_(log), rest_(rest), settings_(std::move(settings)) {}

TComunicaRep::TComunicaRep(LogSink& log, std::unique_ptr<TRestPadrao> rest,
                           ComunicaRepSettings settings)
    : log_(log), own_rest_(std::move(rest)), rest_(*own_rest_), settings_(std::move(settings)) {}

std::string TComunicaRep::PisOnzeDigitos(std::string pis) {
  size_t zeros = 0;
  while (pis.size() - zeros > kPisDigitos && pis[zeros] == '0') ++zeros;
  return pis.substr(zeros);
}

bool TComunicaRep::NaoEnviaSemPis(const std::string& MODELO_REP, const std::string& PIS) {
  // Only the VX7100 path refuses these employees. An empty PIS also counts as without PIS, since
  // find_first_not_of finds nothing in it.
  return MODELO_REP == kVx7100 && SemPis(PIS);
}

std::unique_ptr<TVx7100in> TComunicaRep::NovoVx7100in() {
  return std::make_unique<TVx7100in>(log_, settings_.vx7100in_sdk, settings_.vx7100in);
}

std::unique_ptr<TControl_Id_IdClass> TComunicaRep::NovoIdClass() {
  return std::make_unique<TControl_Id_IdClass>(rest_, log_, settings_.idclass);
}

int TComunicaRep::IncluirEmpregado(const std::string& MODELO_REP, const std::string& IP,
                                   const std::string& CHAVE_ACESSO, const std::string& PORTA,
                                   const std::string& NOME, const std::string& SENHA,
                                   const std::string& CARTAO, const std::string& PIS,
                                   const std::string& CPF, const std::string& TIPO,
                                   const std::string& COD_FUNC, const std::string& ID_EQUIPAMENTO,
                                   const std::string& SCOD_BARRAS) {
  if (MODELO_REP == kVx7100) {
    if (!settings_.vexor7100.CadastrarEmpregado) return -1;
    if (SemPis(PIS)) return -2;
    // Each ParaAnsi temporary lives until the end of the full call expression, so the c_str
    // pointers stay valid while the library runs.
    const int rc = settings_.vexor7100.CadastrarEmpregado(
        ParaAnsi(IP).c_str(), ParaAnsi(CHAVE_ACESSO).c_str(), ParaAnsi(PORTA).c_str(),
        ParaAnsi(NOME).c_str(), ParaAnsi(SENHA).c_str(), ParaAnsi(CARTAO).c_str(),
        ParaAnsi(PisOnzeDigitos(PIS)).c_str(), ParaAnsi(CPF).c_str(), ParaAnsi(TIPO).c_str());
    // Any library code other than 1 becomes -2, hiding the specific reason.
    return rc == 1 ? 1 : -2;
  }
  if (MODELO_REP == kVx7100In) {
    // Declared before the driver is made, so the driver is freed on every return and exception.
    LiberaDriver libera{vx7100in_};
    int result = -1;
    try {
      vx7100in_ = NovoVx7100in();
      const int id = ParaInteiro(ID_EQUIPAMENTO);
      const int tipo = ParaInteiro(TIPO);
      result = vx7100in_->VX7100IN_CadastrarEmpregado(id, IP, CHAVE_ACESSO, PORTA,
                                                      settings_.vx7100in.cpf_operador, COD_FUNC,
                                                      NOME, SENHA, CARTAO, PIS, CPF, tipo) == 1
                   ? 1
                   : -2;
    } catch (const std::exception&) {
      // The result stays as it was: -1 unless the driver had returned.
    }
    try {
      // Disconnects after both success and failure. The null check covers NovoVx7100in having
      // thrown, and a failed disconnect leaves the result unchanged.
      if (vx7100in_) vx7100in_->VX7100IN_Desconectar();
    } catch (const std::exception&) {
    }
    return result;
  }
  if (EhIdClass(MODELO_REP)) {
    auto driver = NovoIdClass();
    // The driver's own return code passes through unchanged.
    return driver->Control_Id_IdClass_CadastrarEmpregado(IP, SCOD_BARRAS, COD_FUNC, NOME, SENHA,
                                                         PIS, CPF, MODELO_REP);
  }
  return -1;
}

int TComunicaRep::ExcluirEmpregado(const std::string& MODELO_REP, const std::string& IP,
                                   const std::string& CHAVE_ACESSO, const std::string& PORTA,
                                   const std::string& PIS, const std::string& COD_FUNC,
                                   int ID_EQUIPAMENTO, const std::string& sCpf) {
  if (MODELO_REP == kVx7100) {
    if (!settings_.vexor7100.ExcluirEmpregado) return -1;
    // A PIS-less employee gets the same code the library gives for a refused PIS, so callers
    // handle both alike.
    if (SemPis(PIS)) return kPisInvalido;
    // Here the library's code is returned unmapped, unlike in IncluirEmpregado.
    return settings_.vexor7100.ExcluirEmpregado(
        ParaAnsi(IP).c_str(), ParaAnsi(CHAVE_ACESSO).c_str(), ParaAnsi(PORTA).c_str(),
        ParaAnsi(PisOnzeDigitos(PIS)).c_str());
  }
  if (MODELO_REP == kVx7100In) {
    LiberaDriver libera{vx7100in_};
    // With no try, exceptions reach the caller and no explicit disconnect is made, though
    // LiberaDriver still frees the driver.
    vx7100in_ = NovoVx7100in();
    return vx7100in_->VX7100IN_ExcluirEmpregado(ID_EQUIPAMENTO, IP, CHAVE_ACESSO, PORTA,
                                                settings_.vx7100in.cpf_operador, COD_FUNC);
  }
  if (EhIdClass(MODELO_REP)) {
    auto driver = NovoIdClass();
    return driver->Control_Id_IdClass_ExcluirEmpregado(IP, PIS, MODELO_REP, sCpf);
  }
  return -1;
}

int TComunicaRep::ExportaAFDRegistro3(const std::string& IP, const std::string& CHAVEACESSO,
                                      const std::string& PORTA, int NSR, const std::string& caminho,
                                      const std::string& MODELO, int ID_EQUIPAMENTO) {
  if (MODELO == kVx7100) {
    if (!settings_.vexor7100.ExportaAFDRegistro3) return -1;
    const int rc = settings_.vexor7100.ExportaAFDRegistro3(
        ParaAnsi(IP).c_str(), ParaAnsi(CHAVEACESSO).c_str(), ParaAnsi(PORTA).c_str(), NSR,
        ParaAnsi(caminho).c_str());
    return rc == 1 ? 1 : -2;
  }
  if (MODELO == kVx7100In) {
    LiberaDriver libera{vx7100in_};
    vx7100in_ = NovoVx7100in();
    int result = -1;
    try {
      result = vx7100in_->VX7100IN_ExportaAFDRegistro3(ID_EQUIPAMENTO, IP, CHAVEACESSO, PORTA, NSR,
                                                       settings_.vx7100in.cpf_operador, caminho);
    } catch (const std::exception&) {
      // Disconnects before rethrowing so the connection closes on failure too; an error while
      // disconnecting is dropped in favour of the first.
      try {
        vx7100in_->VX7100IN_Desconectar();
      } catch (const std::exception&) {
      }
      throw;
    }
    // On the normal path a disconnect failure propagates to the caller.
    vx7100in_->VX7100IN_Desconectar();
    return result;
  }
  if (EhIdClass(MODELO)) {
    auto driver = NovoIdClass();
    // NSR is passed to IdClass as decimal text.
    return driver->Control_Id_IdClass_ExportaAFDRegistro3(IP, std::to_string(NSR), caminho);
  }
  return -1;
}

int TComunicaRep::LeNumeroSerie(const std::string& MODELO, const std::string& IP,
                                const std::string& CHAVEACESSO, const std::string& PORTA,
                                int ID_EQUIPAMENTO, std::string& serie) {
  // Cleared first, so every failure leaves serie empty.
  serie.clear();
  if (MODELO == kVx7100) {
    // A missing library function gives -2 here, not -1 as in the other methods.
    if (!settings_.vexor7100.RecuperarNumeroSerie) return -2;
    // The library writes at most 511 characters and the terminator.
    char texto[512] = {};
    const int rc = settings_.vexor7100.RecuperarNumeroSerie(
        ParaAnsi(IP).c_str(), ParaAnsi(CHAVEACESSO).c_str(), ParaAnsi(PORTA).c_str(), texto);
    // Any positive code counts as success, unlike the other calls, which require exactly 1.
    if (rc <= 0) return -2;
    texto[sizeof texto - 1] = '\0';
    serie = texto;
    return 1;
  }
  if (MODELO == kVx7100In) {
    LiberaDriver libera{vx7100in_};
    vx7100in_ = NovoVx7100in();
    return vx7100in_->VX7100IN_NumeroSerie(ID_EQUIPAMENTO, IP, CHAVEACESSO, PORTA,
                                           settings_.vx7100in.cpf_operador, serie) == 1
               ? 1
               : -2;
  }
  // Unknown models, IdClass included, return 0 with serie empty.
  return 0;
}

}  // namespace pontalis
