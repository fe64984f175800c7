/*
 * Makes, reads and checks the operator credential file, which holds "token=" and "install=" lines.
 * LoadOrCreateCredential reads it through ReadCredential. When the file is missing, it writes a
 * new one with a 43-character base64url token from 32 random bytes and a 32-digit hex install id
 * from 16 bytes. CredentialProblemText turns a failed read into the operator's message, and
 * SecretsEqual compares secrets.
 */
#include "status/OperatorToken.h"

#include <stdexcept>
#include <vector>

namespace pontalis::status {
namespace {

constexpr size_t kTokenBytes = 32;
constexpr size_t kInstallBytes = 16;
// Largest credential file, in bytes, that ReadPrivateFile is asked to read.
constexpr size_t kFileLimit = 4096;

std::vector<unsigned char> Random(size_t count) {
  std::vector<unsigned char> bytes(count);
  if (!SystemRandom(bytes.data(), bytes.size()))
    throw std::runtime_error("a fonte de números aleatórios do sistema não respondeu");
  return bytes;
}

// "token=..." and "install=..." lines; anything else is ignored.
bool Parse(const std::string& content, OperatorCredential& out) {
  size_t at = 0;
  while (at < content.size()) {
    size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A prefix test; when a key appears on more than one line, the last one wins.
    if (line.rfind("token=", 0) == 0) out.token = line.substr(6);
    if (line.rfind("install=", 0) == 0) out.install_id = line.substr(8);
    at = end + 1;
  }
  // RandomBase64Url(32) gives 43 characters and RandomHex(16) gives 32, so a file written by this
  // code passes.
  return out.token.size() >= 32 && out.install_id.size() == 2 * kInstallBytes;
}

}  // namespace

std::string RandomBase64Url(size_t count) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::vector<unsigned char> bytes = Random(count);
  std::string text;
  unsigned bits = 0;
  int held = 0;
  for (unsigned char b : bytes) {
    // Worked example: bytes 0xFF,0x00 give two 6-bit groups, 63 and 48 ("_" and "w"), then 4
    // leftover zero bits that become "A", giving "_wA". Only the bits up to held+6 are read, so
    // high bits lost when bits wraps do not matter.
    bits = (bits << 8) | b;
    held += 8;
    while (held >= 6) {
      held -= 6;
      text += kAlphabet[(bits >> held) & 63u];
    }
  }
  // Leftover bits are padded with zeros into one last character; no "=" is added.
  if (held > 0) text += kAlphabet[(bits << (6 - held)) & 63u];
  return text;
}

std::string RandomHex(size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : Random(count)) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15u];
  }
  return text;
}

bool SecretsEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Every byte is compared before the answer is given, with no early exit at the first difference;
  // only a length mismatch returns early.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

OperatorCredential LoadOrCreateCredential(const std::string& path, std::string& error) {
  // Two rounds: when the create finds the file already there, the second round reads the one
  // another copy wrote.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const CredentialRead read = ReadCredential(path);
    if (read.problem == CredentialProblem::kNone) return read.credential;
    if (read.problem != CredentialProblem::kMissing) {
      error = CredentialProblemText(read, path);
      return {};
    }
    OperatorCredential made;
    try {
      made.token = RandomBase64Url(kTokenBytes);
      made.install_id = RandomHex(kInstallBytes);
    } catch (const std::exception& e) {
      error = e.what();
      return {};
    }
    bool exists = false;
    if (CreatePrivateFile(path, "token=" + made.token + "\ninstall=" + made.install_id + "\n",
                          exists, error)) {
      return made;
    }
    // Any other create failure ends with an empty credential, with error as CreatePrivateFile set
    // it.
    if (!exists) return {};
    // Another copy created it meanwhile: read that one.
  }
  return {};
}

CredentialRead ReadCredential(const std::string& path) {
  CredentialRead read;
  std::string content;
  read.problem = ReadPrivateFile(path, kFileLimit, content, read.detail);
  if (read.problem == CredentialProblem::kNone && !Parse(content, read.credential)) {
    read.problem = CredentialProblem::kDamaged;
    // Cleared so that a partly parsed token or id never reaches the caller.
    read.credential = {};
  }
  return read;
}

std::string CredentialProblemText(const CredentialRead& read, const std::string& path) {
  switch (read.problem) {
    case CredentialProblem::kNone:
      return {};
    case CredentialProblem::kMissing:
      return "credencial do operador " + path +
             " não encontrada: inicie o serviço uma vez para criá-la";
    case CredentialProblem::kDenied:
      return "sem permissão para ler a credencial do operador " + path +
             ": execute como administrador ou como o usuário do serviço";
    case CredentialProblem::kDamaged:
      // Damaged falls through to the text below, with the read detail in parentheses when there is
      // one.
      break;
  }
  return "credencial do operador " + path + " ilegível" +
         (read.detail.empty() ? std::string() : " (" + read.detail + ")") +
         ": apague o arquivo e reinicie o serviço para criar outra";
}

}  // namespace pontalis::status
