#pragma once

#include <openssl/ssl.h>

namespace idsim {

// Puts a fresh P-256 key and a self-signed certificate (CN "idclass-sim",
// valid from an hour ago for ten years) into the context. Nothing is written
// to disk. Throws std::runtime_error on failure.
void InstallSelfSignedCertificate(SSL_CTX* ctx);

}  // namespace idsim
