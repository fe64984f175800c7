/*
 * Drives VX7100-IN clocks through one SDK object made when the driver is built. Each operation
 * connects with the numeric access key and the link key, does its work and disconnects.
 * Registration and removal disable the clock while they change users and enable it again
 * afterwards. Export seeks to an NSR and writes one line per punch into a new file named from the
 * local time. Sdk() raises on every call when there is no SDK object.
 */
#include "drivers/Vx7100In.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "drivers/PunchFile.h"
#include "drivers/TextUtil.h"

namespace pontalis {
namespace {

// Key of the encrypted link, handed to the SDK before every connection.
constexpr const char* kChaveLigacao = "$tRoqZeL#58216?^";
// Event mask for RegEvent with each of the low 16 bits set.
constexpr int kTodosEventos = 65535;
constexpr int kBackupTodos = 12;  // every enrolment of the user
// Returned by VX7100IN_Conectar when GetLastError leaves the preset code unchanged.
constexpr int kSemCodigoConexao = -9;
constexpr size_t kNsrLargura = 9;
// A clock holds far fewer records; an SDK that never reports the end must
// not keep the cycle reading forever.
constexpr int kMaxLeituras = 10'000'000;

// A zero or negative pause does nothing.
void Pausa(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// An SDK code of 1 would read as success; report it as the default failure.
int CodigoDeFalha(int code, int padrao) { return code == 1 ? padrao : code; }

}  // namespace

TVx7100in::TVx7100in(LogSink& log, const Vx7100InSdkFactory& sdk, Vx7100InSettings settings)
    : log_(log), settings_(std::move(settings)) {
  // Filled here so that later calls to settings_.now() need no check.
  if (!settings_.now) settings_.now = LocalNow;
  try {
    // A null factory and a factory returning null both leave sdk_ empty.
    if (sdk) sdk_ = sdk();
  } catch (const std::exception&) {
    sdk_.reset();  // as with a missing SDK: every call fails later
  }
}

Vx7100InSdk& TVx7100in::Sdk() {
  if (!sdk_) throw std::runtime_error("SDK do relógio VX7100-IN não disponível");
  return *sdk_;
}

std::string TVx7100in::LinhaPonto(std::string nsr, const std::string& pis, int ano, int mes0,
                                  int dia, int hora, int minuto) {
  nsr = SemBrancos(nsr);
  // Example: " 1234" is trimmed to "1234" and padded to "000001234"; an NSR longer than nine
  // characters stays as it is.
  if (nsr.size() < kNsrLargura) nsr.insert(0, kNsrLargura - nsr.size(), '0');
  char campos[64];
  // With mes0 = 2 the month is written "03". The middle part always has 17 characters, so a
  // nine-character NSR and an 11-character PIS part give 37.
  std::snprintf(campos, sizeof campos, "000%02d%02d%04d0%02d%02d0", dia, mes0 + 1, ano, hora,
                minuto);
  // The PIS loses its first character and at most 11 follow; a PIS of one character or none adds
  // nothing.
  return nsr + campos + (pis.size() > 1 ? pis.substr(1, 11) : std::string());
}

int TVx7100in::VX7100IN_Conectar(int IdEquipamento, const std::string& enderecoIP, int porta,
                                 std::string CPF, const std::string& ChaveAcesso) {
  int erro = kSemCodigoConexao;
  // "0" stands for the operator from the settings.
  if (CPF == "0") CPF = settings_.cpf_operador;
  // A non-numeric key raises here, before any connection.
  Sdk().SetCommPassword(ParaInteiro(ChaveAcesso));
  Sdk().SetAesPassword(kChaveLigacao);
  if (Sdk().Connect_Net(enderecoIP, porta)) {
    // The results of RegEvent and SetOprateCPF do not change the 1 returned.
    Sdk().RegEvent(IdEquipamento, kTodosEventos);
    Sdk().SetOprateCPF(IdEquipamento, CPF);
    return 1;
  }
  Sdk().GetLastError(erro);
  // Example: an SDK code of 1 becomes -9, while -3 stays -3.
  return CodigoDeFalha(erro, kSemCodigoConexao);
}

void TVx7100in::VX7100IN_Desconectar() { Sdk().Disconnect(); }

int TVx7100in::VX7100IN_CadastrarEmpregado(
    int IDequipamento, const std::string& EnderecoIpAtual, const std::string& ChaveAcesso,
    const std::string& Porta, const std::string& cpfOperador, const std::string& Matricula,
    const std::string& NomeEmpregado, const std::string& SenhaEmpregado,
    const std::string& NumeroCartao, const std::string& NumeroPIS, const std::string& NumeroCPF,
    int tipoUsuario) {
  int result = -2;
  try {
    // The pause comes before connecting, so it separates this session from the one before.
    Pausa(settings_.pausa_ms);
    if (VX7100IN_Conectar(IDequipamento, EnderecoIpAtual, ParaInteiro(Porta), cpfOperador,
                          ChaveAcesso) == 1) {
      Sdk().EnableDevice(1, false);
      log_.GeraLog("Info:", "Equipamento conectado");
      // The name and password are trimmed, the PIS and CPF are reduced to digits, and the card
      // number goes as given.
      if (Sdk().SSR_SetUserInfoEx_BZ900(
              IDequipamento, Matricula, SemBrancos(NomeEmpregado), SemBrancos(SenhaEmpregado),
              tipoUsuario, SomenteDigitos(NumeroPIS), SomenteDigitos(NumeroCPF), NumeroCartao)) {
        result = 1;
      } else {
        log_.GeraLog("Erro:", "Funcionário: " + NomeEmpregado + " de Pis :" + NumeroPIS +
                                  " não foi enviado para o Rep, repita a operação de envio.");
      }
    }
  } catch (const std::exception& e) {
    log_.GeraLog("Erro ao Incluir um Funcionario:", e.what());
  }
  // This runs after a failed connection and after a logged error too. When there is no SDK object,
  // Sdk() raises here and that error leaves the method.
  Sdk().EnableDevice(1, true);
  VX7100IN_Desconectar();
  return result;
}

int TVx7100in::VX7100IN_ExcluirEmpregado(int IDequipamento, const std::string& EnderecoIpAtual,
                                         const std::string& ChaveAcesso, const std::string& Porta,
                                         const std::string& cpfOperador,
                                         const std::string& Matricula) {
  int erro = 0;
  int result = 0;
  try {
    if (VX7100IN_Conectar(IDequipamento, EnderecoIpAtual, ParaInteiro(Porta), cpfOperador,
                          ChaveAcesso) != 1) {
      Sdk().GetLastError(erro);
      // A failed connection reports the SDK's code, or 0 when it has none.
      result = CodigoDeFalha(erro, 0);
    } else {
      Sdk().EnableDevice(1, false);
      // kBackupTodos removes every enrolment of the user at once.
      if (Sdk().SSR_DeleteEnrollDataExt_BZ900(IDequipamento, Matricula, kBackupTodos)) {
        Sdk().RefreshData(IDequipamento);
        result = 1;
      } else {
        Sdk().GetLastError(erro);
        result = CodigoDeFalha(erro, 0);
      }
    }
  } catch (const std::exception&) {
    // The clock is enabled again even so: a clock left disabled takes no
    // punches. The error under way is the one raised.
    try {
      Sdk().EnableDevice(1, true);
      VX7100IN_Desconectar();
    } catch (const std::exception&) {
    }
    throw;
  }
  Sdk().EnableDevice(1, true);
  VX7100IN_Desconectar();
  return result;
}

int TVx7100in::VX7100IN_ExportaAFDRegistro3(int IDequipamento, const std::string& EnderecoIpAtual,
                                            const std::string& ChaveAcesso,
                                            const std::string& Porta, int NSR,
                                            const std::string& CPF, const std::string& Caminho) {
  try {
    if (VX7100IN_Conectar(IDequipamento, EnderecoIpAtual, ParaInteiro(Porta), CPF, ChaveAcesso) !=
        1)
      return -2;
    // Reading starts at the record numbered NSR.
    Sdk().SetSeekPosition(IDequipamento, NSR);
    log_.GeraLog("Info:", "Buscando o registro AFD3.");

    const std::filesystem::path arquivo =
        std::filesystem::path(Caminho) / PunchFileName(settings_.now());
    std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("não foi possível criar " + arquivo.string());
    for (int leitura = 0;; ++leitura) {
      if (leitura == kMaxLeituras)
        throw std::runtime_error("o SDK não indicou o fim dos registros");
      // Declared inside the loop because the SDK only writes the values it fills; each read
      // therefore starts from empty texts and zeros.
      std::string nsr, pis;
      int ano = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0;
      Sdk().GetAttLogs_BZ900(1, nsr, pis, ano, mes, dia, hora, minuto, segundo);
      // An empty PIS means no record is left, which is the normal end of the loop.
      if (pis.empty()) break;
      // A record without a punch writes no line but still counts toward kMaxLeituras.
      if (pis == ".") continue;
      // mes goes in as mes0 because the SDK counts months from 0. Lines end with CR LF.
      out << LinhaPonto(nsr, pis, ano, mes, dia, hora, minuto) << "\r\n";
    }
    out.close();
    // close() flushes the data, so a write failure shows only after it.
    if (!out) throw std::runtime_error("não foi possível gravar " + arquivo.string());
    VX7100IN_Desconectar();
    Pausa(settings_.pausa_ms);
    return 1;
  } catch (const std::exception& e) {
    // Any error, such as a bad port, a missing SDK or a file error, is logged and becomes -2.
    log_.GeraLog("Erro ao exportar registro tipo 3:", e.what());
    return -2;
  }
}

}  // namespace pontalis
