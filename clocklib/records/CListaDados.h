// The list writer: takes the device records of a batch transfer and either
// keeps them in memory (users and their extensions) or writes one text line
// per record (AFD records and templates).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/RecordLayout.h"
#include "util/Base64.h"

namespace vexor {

class CListaDados : public Base64 {
 public:
  // Slots of the user table.
  static constexpr std::size_t kMaxUsuarios = 3000;
  static constexpr std::size_t kTamanhoLinha = 2000;

  // Opens, for appending, directory + separator + name + "_%d%m%Y_%H%M%S" of
  // the creation time (when `suffix`) + "." + extension ("txt" when none).
  // A null directory means the current working directory. With `staged` the
  // lines go to that path + "." + 16 hex digits + ".tmp" in the same
  // directory, and reach the path
  // itself only through Confirmar; a writer destroyed unconfirmed removes
  // its staged file, so a failed export leaves nothing under its name.
  CListaDados(const char* name, const char* directory, const char* extension, bool suffix,
              bool staged = false);
  ~CListaDados() override;
  CListaDados(const CListaDados&) = delete;
  CListaDados& operator=(const CListaDados&) = delete;

  bool ArquivoOK() const { return file_ != nullptr; }
  const std::string& Caminho() const { return path_; }

  // Takes one record of a batch kind. False when the record was not kept or
  // written because it does not fit (the user table is full, the record is
  // shorter than its kind, the line does not fit); Motivo() then says why.
  // A file that could not be opened discards lines without complaint.
  bool Grava_Dado(int type, std::span<const std::uint8_t> record);

  // Writes one employee line per user record taken; 1 when at least one line
  // was written, else 0.
  int ProduzirInformacoesUsuario();

  // Number of records taken since the last reset.
  int count() const { return count_; }
  void ResetCount() { count_ = 0; }
  std::size_t lines_written() const { return lines_written_; }
  const char* Motivo() const { return reason_; }

  // Writes one line of text and a line break, whatever its length.
  void GravarLinha(std::string_view text);

  // Writes out what is buffered and closes the file. False when any write,
  // the flush or the close failed (a full disk, a file-size limit).
  bool Fechar();
  // Staged writer: closes the file and gives it its name (appending to a file
  // already under that name). False, with the staged file removed, when a
  // write, the close or the rename failed.
  bool Confirmar();
  // Staged writer: closes and removes the staged file.
  void Descartar();
  // A write has failed since the file was opened.
  bool FalhaEscrita() const { return write_failed_; }

 private:
  struct Slot {
    std::array<std::uint8_t, records::user::kSize> user{};
    std::array<std::uint8_t, records::user_ext::kSize> ext{};
    bool has_user = false;
    bool has_ext = false;
  };
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  bool StoreUser(std::span<const std::uint8_t> record);
  bool StoreExtension(std::span<const std::uint8_t> record);
  bool WriteTemplateLine(std::span<const std::uint8_t> record);
  bool WriteAfdLine(int type, std::span<const std::uint8_t> record);
  // Writes the first `length` bytes of the line buffer and a line break;
  // control characters become blanks so that one record stays one line.
  void WriteLine(std::size_t length);
  static void ReplaceControls(char* line, std::size_t length);
  // Hands the pending lines to the file.
  void FlushPending();
  void WriteRaw(const char* text, std::size_t length);
  bool Drop(const char* reason);
  Slot* Slots();

  std::unique_ptr<std::FILE, FileCloser> file_;
  std::string path_;
  std::string staged_path_;  // empty unless staged
  bool write_failed_ = false;
  int count_ = 0;
  std::size_t users_ = 0;   // slots holding a user record
  std::size_t filled_ = 0;  // slots in use (users, or extensions without users)
  std::size_t lines_written_ = 0;
  std::vector<Slot> slots_;  // allocated on the first user or extension record
  char reason_[160] = {};
  char line_[kTamanhoLinha] = {};
  // AFD lines not yet handed to the file; reaches the file in writes of up to this size.
  static constexpr std::size_t kPendingBytes = 64 * 1024;
  std::vector<char> pending_;
  std::size_t pending_used_ = 0;
};

}  // namespace vexor
