#pragma once

#include <string>

namespace pontalis::status {

// The operator's credential of one install, kept in Pontalis.token in the
// data folder: the token every request to the endpoint carries, and the id
// that names the install in every answer. Only the service's account and
// the administrators can read the file.
struct OperatorCredential {
  std::string token;       // 32 random bytes, base64url
  std::string install_id;  // 128 random bits, hex
};

inline constexpr const char* kTokenFileName = "Pontalis.token";

// Why the file could not be read.
enum class CredentialProblem { kNone, kMissing, kDenied, kDamaged };

struct CredentialRead {
  CredentialProblem problem = CredentialProblem::kNone;
  std::string detail;  // the system's message, for the operator
  OperatorCredential credential;
};

// The service, at its start: reads the file, or creates it (exclusively,
// never through a link) with a new token and id. Empty token with `error`
// set when neither works.
OperatorCredential LoadOrCreateCredential(const std::string& path, std::string& error);

// The operator commands: reads the file as the caller's account may.
CredentialRead ReadCredential(const std::string& path);

// The line that tells an operator why the credential could not be read and
// what to do.
std::string CredentialProblemText(const CredentialRead& read, const std::string& path);

// `count` bytes from the system's random source, base64url without padding
// and as lowercase hex. Throw std::runtime_error when no random source
// answers.
std::string RandomBase64Url(size_t count);
std::string RandomHex(size_t count);

// Constant-time equality of two secrets (the time depends only on the
// lengths).
bool SecretsEqual(const std::string& a, const std::string& b);

// Platform seam (OperatorTokenFile_posix.cpp / _win.cpp).
// Creates `path` with `content`, readable only by this account (POSIX 0600)
// or by SYSTEM and the Administrators (Windows ACL), failing when anything
// is there already, a link included. False with `error` set on failure;
// `exists` tells that something was there.
bool CreatePrivateFile(const std::string& path, const std::string& content, bool& exists,
                       std::string& error);
// Reads a file of at most `limit` bytes without following a link.
CredentialProblem ReadPrivateFile(const std::string& path, size_t limit, std::string& content,
                                  std::string& detail);
bool SystemRandom(unsigned char* out, size_t count);

}  // namespace pontalis::status
