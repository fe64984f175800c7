#include "SelfSignedCert.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace idsim {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};

void Check(int ok, const char* what) {
  if (ok != 1) throw std::runtime_error(std::string("certificate: ") + what + " failed");
}

}  // namespace

void InstallSelfSignedCertificate(SSL_CTX* ctx) {
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("certificate: key generation failed");
  std::unique_ptr<X509, CertDeleter> cert(X509_new());
  if (!cert) throw std::runtime_error("certificate: X509_new failed");

  unsigned char serial[8];
  Check(RAND_bytes(serial, sizeof serial), "serial");
  long serial_value = 0;
  for (unsigned char b : serial) serial_value = (serial_value << 8) | b;
  if (serial_value < 0) serial_value = -serial_value;
  Check(X509_set_version(cert.get(), 2), "version");
  Check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial_value), "serial");
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600))
    throw std::runtime_error("certificate: validity failed");
  Check(X509_set_pubkey(cert.get(), key.get()), "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  Check(
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("idclass-sim"), -1, -1, 0),
      "subject");
  Check(X509_set_issuer_name(cert.get(), name), "issuer");
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
    throw std::runtime_error("certificate: signing failed");
  Check(SSL_CTX_use_certificate(ctx, cert.get()), "use certificate");
  Check(SSL_CTX_use_PrivateKey(ctx, key.get()), "use key");
}

}  // namespace idsim
