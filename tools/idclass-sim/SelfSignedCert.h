#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <string>

namespace idsim {

// Puts a fresh P-256 key and a self-signed certificate (CN "idclass-sim",
// valid from an hour ago for ten years) into the context. Nothing is written
// to disk. Throws std::runtime_error on failure.
void InstallSelfSignedCertificate(SSL_CTX* ctx);

// The certificate and key a server presents, exchangeable while it runs:
// every handshake takes the pair current when it starts. Starts with a fresh
// self-signed pair.
class ServerIdentity {
 public:
  ServerIdentity();
  ~ServerIdentity();
  ServerIdentity(const ServerIdentity&) = delete;
  ServerIdentity& operator=(const ServerIdentity&) = delete;

  // Makes the context ask this object for its certificate at each handshake.
  void Install(SSL_CTX* ctx);
  // A fresh key and self-signed certificate (another public key).
  void Renew();
  // The certificate and key of these PEM texts. Throws std::runtime_error.
  void UsePem(const std::string& certificate_pem, const std::string& key_pem);

 private:
  struct Pair;
  static int OnHandshake(SSL* ssl, void* self);
  std::mutex mutex_;
  std::shared_ptr<Pair> current_;
};

}  // namespace idsim
