#include "records/CListaDados.h"

#include <cstring>
#include <filesystem>
#include <random>

#include "records/AfdLine.h"
#include "records/Bytes.h"
#include "records/LineBuilder.h"
#include "util/Renomear.h"
#include "util/base.h"

namespace vexor {
namespace {

namespace rec = records;

// Stands in for the PIS of a template whose user has no extension record.
constexpr const char* kPisAusente = "0000000000";

}  // namespace

CListaDados::CListaDados(const char* name, const char* directory, const char* extension,
                         bool suffix, bool staged) {
  char cwd[kMaxCurrentPath] = {};
  if (directory == nullptr) directory = base::GetCurrentPath(cwd, sizeof cwd) ? cwd : "";
  base clock;
  if (suffix) clock.DateTime(kSufixoSegundo);
  path_ = directory;
  path_ += static_cast<char>(std::filesystem::path::preferred_separator);
  path_ += name != nullptr ? name : "";
  if (suffix) path_ += clock.DateSuffix();
  path_ += '.';
  path_ += extension != nullptr ? extension : "txt";
  if (staged) {
    // A name of its own for each writer: two calls exporting the same clock within the same
    // second into the same directory never share a staged file.
    std::random_device random;
    char unique[24];
    std::snprintf(unique, sizeof unique, ".%08x%08x.tmp", random(), random());
    staged_path_ = path_ + unique;
  }
  // "w" for a staged file: a leftover of an interrupted export is not continued.
  file_.reset(std::fopen(staged ? staged_path_.c_str() : path_.c_str(), staged ? "w" : "a+"));
  // A file that cannot be opened leaves the writer without one; the caller asks ArquivoOK.
  // Lines gather in the writer's own pending buffer and reach the file in large writes.
  if (file_) std::setvbuf(file_.get(), nullptr, _IONBF, 0);
}

CListaDados::~CListaDados() {
  if (staged_path_.empty()) Fechar();
  if (!staged_path_.empty()) Descartar();
}

bool CListaDados::Fechar() {
  if (!file_) return !write_failed_;
  FlushPending();
  std::FILE* f = file_.release();
  if (std::fflush(f) != 0) write_failed_ = true;
  if (std::ferror(f) != 0) write_failed_ = true;
  if (std::fclose(f) != 0) write_failed_ = true;
  return !write_failed_;
}

void CListaDados::Descartar() {
  file_.reset();
  if (staged_path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(staged_path_, ignored);
  staged_path_.clear();
}

bool CListaDados::Confirmar() {
  if (staged_path_.empty()) return Fechar();
  const bool had_file = file_ != nullptr;
  if (!Fechar()) {
    Descartar();
    return false;
  }
  if (!had_file) return true;
  switch (RenomearSemSubstituir(staged_path_.c_str(), path_.c_str())) {
    case Renomeado::kFeito:
      staged_path_.clear();
      return true;
    case Renomeado::kFalhou:
      Descartar();
      return false;
    case Renomeado::kDestinoExiste:
      break;
  }
  // A file of the same name (an export within the same second) keeps its lines; the new ones
  // follow them, as a writer opened for appending would have done.
  bool ok = false;
  {
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(staged_path_.c_str(), "rb"));
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path_.c_str(), "ab"));
    if (in && out) {
      ok = true;
      char chunk[8192];
      for (std::size_t n; ok && (n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;) {
        ok = std::fwrite(chunk, 1, n, out.get()) == n;
      }
      ok = ok && std::ferror(in.get()) == 0 && std::fflush(out.get()) == 0;
      ok = std::fclose(out.release()) == 0 && ok;
    }
  }
  Descartar();
  return ok;
}

CListaDados::Slot* CListaDados::Slots() {
  if (slots_.empty()) slots_.resize(kMaxUsuarios);
  return slots_.data();
}

bool CListaDados::Drop(const char* reason) {
  std::snprintf(reason_, sizeof reason_, "%s", reason);
  return false;
}

bool CListaDados::Grava_Dado(int type, std::span<const std::uint8_t> record) {
  switch (type) {
    case rec::kPunches:
    case rec::kEmployeeChanges:
    case rec::kEmployerChanges:
    case rec::kClockChanges:
      return WriteAfdLine(type, record);
    case rec::kUsers:
      ++count_;
      return StoreUser(record);
    case rec::kUserExtensions:
      ++count_;
      return StoreExtension(record);
    case rec::kTemplates:
      return WriteTemplateLine(record);
    default:
      return Drop("Tipo de registro desconhecido.");
  }
}

bool CListaDados::WriteAfdLine(int type, std::span<const std::uint8_t> record) {
  // Formatted straight into the pending output; the longest AFD line takes about 310 bytes.
  if (pending_.size() - pending_used_ < kTamanhoLinha) FlushPending();
  char* line = pending_.data() + pending_used_;
  const int length = rec::FormatAfdLine(type, record, line, kTamanhoLinha);
  if (length < 0) return Drop("Registro AFD incompleto descartado.");
  // The formatter wrote the record's texts with their control characters as blanks.
  const auto n = static_cast<std::size_t>(length);
  line[n] = '\n';
  ++lines_written_;
  if (file_) pending_used_ += n + 1;
  return true;
}

void CListaDados::FlushPending() {
  if (pending_.empty()) pending_.resize(kPendingBytes);
  if (pending_used_ == 0) return;
  if (file_ && std::fwrite(pending_.data(), 1, pending_used_, file_.get()) != pending_used_) {
    write_failed_ = true;
  }
  pending_used_ = 0;
}

bool CListaDados::StoreUser(std::span<const std::uint8_t> record) {
  if (record.size() < rec::user::kSize) return Drop("Registro de usuário incompleto descartado.");
  if (filled_ >= kMaxUsuarios) {
    char reason[sizeof reason_];
    std::snprintf(reason, sizeof reason, "Tabela de %zu usuários cheia: usuário %u descartado.",
                  kMaxUsuarios, unsigned{rec::ReadU16(record, rec::user::kPin)});
    return Drop(reason);
  }
  Slot& slot = Slots()[filled_++];
  std::memcpy(slot.user.data(), record.data(), rec::user::kSize);
  slot.has_user = true;
  ++users_;
  return true;
}

bool CListaDados::StoreExtension(std::span<const std::uint8_t> record) {
  if (record.size() < rec::user_ext::kSize) {
    return Drop("Registro de extensão de usuário incompleto descartado.");
  }
  const std::uint16_t pin = rec::ReadU16(record, rec::user_ext::kPin);
  if (users_ > 0) {
    // Join the extension to its user; one without a user is not kept.
    Slot* slots = Slots();
    for (std::size_t i = 0; i < filled_; ++i) {
      if (slots[i].has_user && rec::ReadU16(slots[i].user, rec::user::kPin) == pin) {
        std::memcpy(slots[i].ext.data(), record.data(), rec::user_ext::kSize);
        slots[i].has_ext = true;
        break;
      }
    }
    return true;
  }
  if (filled_ >= kMaxUsuarios) {
    char reason[sizeof reason_];
    std::snprintf(reason, sizeof reason,
                  "Tabela de %zu usuários cheia: extensão do usuário %u descartada.", kMaxUsuarios,
                  unsigned{pin});
    return Drop(reason);
  }
  Slot& slot = Slots()[filled_++];
  std::memcpy(slot.ext.data(), record.data(), rec::user_ext::kSize);
  slot.has_ext = true;
  return true;
}

bool CListaDados::WriteTemplateLine(std::span<const std::uint8_t> record) {
  namespace t = rec::template_rec;
  if (record.size() < t::kHeader) return Drop("Registro de digital incompleto descartado.");
  const std::uint16_t pin = rec::ReadU16(record, t::kPin);
  std::string_view pis = kPisAusente;
  for (std::size_t i = 0; i < filled_; ++i) {
    const Slot& slot = slots_[i];
    if (slot.has_ext && rec::ReadU16(slot.ext, rec::user_ext::kPin) == pin) {
      pis = rec::FieldText(slot.ext, rec::user_ext::kPis, rec::user_ext::kPisMax);
      break;
    }
  }
  char encoded[Base64::EncodedSize(rec::kRecordBufferSize - t::kHeader)];
  const auto data = record.subspan(t::kHeader);
  if (data.size() > rec::kRecordBufferSize - t::kHeader ||
      base64_encode(data.data(), data.size(), encoded, sizeof encoded) < 0) {
    return Drop("Registro de digital maior que o buffer de registro descartado.");
  }
  // "%-12s %d %s": PIS, finger, the template's Base64 text.
  rec::LineBuilder line(line_, sizeof line_);
  line.Padded(pis, 12);
  line.Char(' ');
  line.Digits(record[t::kFinger], 1);
  line.Char(' ');
  line.Text(encoded);
  const int length = line.Finish();
  if (!line.Fits()) {
    return Drop("Linha de digital não cabe no buffer de linha.");
  }
  WriteLine(static_cast<std::size_t>(length));
  return true;
}

int CListaDados::ProduzirInformacoesUsuario() {
  namespace u = rec::user;
  namespace x = rec::user_ext;
  int written = 0;
  for (std::size_t i = 0; i < filled_ && users_ > 0; ++i) {
    const Slot& slot = slots_[i];
    if (!slot.has_user) continue;
    const auto pis = rec::FieldText(slot.ext, x::kPis, x::kPisMax);
    const auto cpf = rec::FieldText(slot.ext, x::kCpf, x::kCpfMax);
    const auto pin_text = rec::FieldText(slot.user, u::kPinText, u::kPinTextMax);
    const auto name = rec::FieldText(slot.user, u::kName, u::kNameMax);
    const auto password = rec::FieldText(slot.user, u::kPassword, u::kPasswordMax);
    // "%-12s %-14s %-11s %05u %09u %c %-52s %-8s": PIS, CPF, user number as text, user
    // number, card, privilege, name, password.
    rec::LineBuilder line(line_, sizeof line_);
    line.Padded(pis, 12);
    line.Char(' ');
    line.Padded(cpf, 14);
    line.Char(' ');
    line.Padded(pin_text, 11);
    line.Char(' ');
    line.Digits(rec::ReadU16(slot.user, u::kPin), 5);
    line.Char(' ');
    line.Digits(rec::ReadU32(slot.user, u::kCard), 9);
    line.Char(' ');
    line.Char(slot.user[u::kPrivilege] != 0 ? '1' : '0');
    line.Char(' ');
    line.Padded(name, 52);
    line.Char(' ');
    line.Padded(password, 8);
    const int length = line.Finish();
    WriteLine(static_cast<std::size_t>(length));
    ++written;
  }
  return written > 0 ? 1 : 0;
}

void CListaDados::ReplaceControls(char* line, std::size_t length) {
  // Control characters become blanks, so that one record stays one line.
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    line[i] = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  }
}

void CListaDados::WriteLine(std::size_t length) {
  ReplaceControls(line_, length);
  WriteRaw(line_, length);
}

void CListaDados::GravarLinha(std::string_view text) { WriteRaw(text.data(), text.size()); }

void CListaDados::WriteRaw(const char* text, std::size_t length) {
  ++lines_written_;
  if (!file_) return;
  FlushPending();
  if (std::fwrite(text, 1, length, file_.get()) != length || std::fputc('\n', file_.get()) == EOF) {
    write_failed_ = true;
  }
}

}  // namespace vexor
