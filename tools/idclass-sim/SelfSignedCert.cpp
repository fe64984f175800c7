/*
 * Builds P-256 keys and self-signed certificates with OpenSSL and hands them to TLS contexts.
 * InstallSelfSignedCertificate does this once for a context. ServerIdentity instead keeps the
 * current certificate and key pair in a shared_ptr behind a mutex. Install loads that pair and
 * registers OnHandshake, which gives each connection the pair current when its handshake starts.
 * Renew and UsePem build a whole new pair before swapping it in under the lock, and failures throw
 * std::runtime_error.
 */
#include "SelfSignedCert.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace idsim {
namespace {

// Lets unique_ptr release keys with EVP_PKEY_free; the deleter below does the same for
// certificates with X509_free.
struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};

// The OpenSSL calls passed here report success as 1, so any other result throws, e.g.
// "certificate: serial failed".
void Check(int ok, const char* what) {
  if (ok != 1) throw std::runtime_error(std::string("certificate: ") + what + " failed");
}

struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};

using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

}  // namespace

// Certificate and key owned together, so one shared_ptr keeps both alive while a handshake uses
// them.
struct ServerIdentity::Pair {
  CertPtr cert;
  KeyPtr key;
};

namespace {

// The outputs are assigned only at the end, so when a step throws the caller's pointers stay as
// they were.
void MakeSelfSigned(CertPtr& cert_out, KeyPtr& key_out) {
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("certificate: key generation failed");
  std::unique_ptr<X509, CertDeleter> cert(X509_new());
  if (!cert) throw std::runtime_error("certificate: X509_new failed");

  unsigned char serial[8];
  Check(RAND_bytes(serial, sizeof serial), "serial");
  long serial_value = 0;
  // Folds the 8 random bytes big-endian into a long: bytes 00 … 00 01 give 1. A set top bit makes
  // the value negative, which the next line flips.
  for (unsigned char b : serial) serial_value = (serial_value << 8) | b;
  if (serial_value < 0) serial_value = -serial_value;
  // The version is zero-based, so 2 means X.509 v3.
  Check(X509_set_version(cert.get(), 2), "version");
  Check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial_value), "serial");
  // Valid from an hour before now, so a client whose clock is a little behind still accepts it,
  // until 10 × 365 days later.
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600))
    throw std::runtime_error("certificate: validity failed");
  Check(X509_set_pubkey(cert.get(), key.get()), "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  Check(
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("idclass-sim"), -1, -1, 0),
      "subject");
  // Issuer equal to subject, signed below with its own key, is what makes the certificate
  // self-signed.
  Check(X509_set_issuer_name(cert.get(), name), "issuer");
  // X509_sign returns the signature length, so failure is <= 0 and Check, which wants exactly 1,
  // does not fit here.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
    throw std::runtime_error("certificate: signing failed");
  cert_out = std::move(cert);
  key_out = std::move(key);
}

}  // namespace

void InstallSelfSignedCertificate(SSL_CTX* ctx) {
  CertPtr cert;
  KeyPtr key;
  MakeSelfSigned(cert, key);
  Check(SSL_CTX_use_certificate(ctx, cert.get()), "use certificate");
  Check(SSL_CTX_use_PrivateKey(ctx, key.get()), "use key");
}

// Creates a pair at once so current_ is set before Install or OnHandshake dereference it.
ServerIdentity::ServerIdentity() { Renew(); }
ServerIdentity::~ServerIdentity() = default;

void ServerIdentity::Install(SSL_CTX* ctx) {
  {
    std::lock_guard lock(mutex_);
    Check(SSL_CTX_use_certificate(ctx, current_->cert.get()), "use certificate");
    Check(SSL_CTX_use_PrivateKey(ctx, current_->key.get()), "use key");
  }
  // The context keeps this pointer, so the identity must outlive every handshake on the context.
  SSL_CTX_set_cert_cb(ctx, &ServerIdentity::OnHandshake, this);
}

void ServerIdentity::Renew() {
  // The pair is generated before the lock is taken, so slow key generation does not hold up
  // handshakes.
  auto pair = std::make_shared<Pair>();
  MakeSelfSigned(pair->cert, pair->key);
  std::lock_guard lock(mutex_);
  current_ = std::move(pair);
}

void ServerIdentity::UsePem(const std::string& certificate_pem, const std::string& key_pem) {
  auto pair = std::make_shared<Pair>();
  std::unique_ptr<BIO, BioDeleter> cert_bio(
      BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size())));
  std::unique_ptr<BIO, BioDeleter> key_bio(
      BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())));
  if (!cert_bio || !key_bio) throw std::runtime_error("certificate: out of memory");
  // Only the first certificate and the first key of each text are read.
  pair->cert.reset(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  pair->key.reset(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  // Either part unreadable throws before the lock, leaving the current pair in place.
  if (!pair->cert || !pair->key) throw std::runtime_error("certificate: unreadable PEM");
  std::lock_guard lock(mutex_);
  current_ = std::move(pair);
}

int ServerIdentity::OnHandshake(SSL* ssl, void* self) {
  auto* identity = static_cast<ServerIdentity*>(self);
  std::shared_ptr<Pair> pair;
  {
    std::lock_guard lock(identity->mutex_);
    // Copying the shared_ptr under the lock keeps this pair alive even if Renew or UsePem replaces
    // current_ during the handshake. Returning 0 aborts the handshake.
    pair = identity->current_;
  }
  return SSL_use_certificate(ssl, pair->cert.get()) == 1 &&
                 SSL_use_PrivateKey(ssl, pair->key.get()) == 1
             ? 1
             : 0;
}

}  // namespace idsim
