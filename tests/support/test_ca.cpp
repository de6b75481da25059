#include "support/test_ca.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace qhv::test {

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "test CA: %s failed\n", what);
  std::abort();
}

EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) die("EVP_EC_gen");
  return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) die("X509_add_ext");
  X509_EXTENSION_free(ext);
}

X509* new_cert(EVP_PKEY* key, const char* common_name, long serial) {
  X509* cert = X509_new();
  if (cert == nullptr) die("X509_new");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  return cert;
}

void write_pem(const std::filesystem::path& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || PEM_write_X509(f, cert) != 1) die("PEM_write_X509");
  std::fclose(f);
}

void write_key(const std::filesystem::path& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    die("PEM_write_PrivateKey");
  }
  std::fclose(f);
}

// Whether r and s of the certificate's ECDSA signature both fill their 32 bytes.
bool full_width_signature(const X509* cert) {
  const ASN1_BIT_STRING* bits = nullptr;
  const X509_ALGOR* algorithm = nullptr;
  X509_get0_signature(&bits, &algorithm, cert);
  const unsigned char* der = ASN1_STRING_get0_data(bits);
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(bits));
  if (sig == nullptr) die("d2i_ECDSA_SIG");
  const bool full = BN_num_bytes(ECDSA_SIG_get0_r(sig)) == 32 && BN_num_bytes(ECDSA_SIG_get0_s(sig)) == 32;
  ECDSA_SIG_free(sig);
  return full;
}

// Wine's crypt32 (the Windows build's certificate checks under Wine) refuses an ECDSA
// signature whose r or s is shorter than 32 bytes, about one in 128; each signing draws a
// fresh nonce, so signing again gives one it takes.
void sign(X509* cert, EVP_PKEY* key, const char* what) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (X509_sign(cert, key, EVP_sha256()) == 0) die(what);
    if (full_width_signature(cert)) return;
  }
  die(what);
}

}  // namespace

TestCa TestCa::create(const std::filesystem::path& folder) {
  EVP_PKEY* ca_key = new_key();
  X509* ca = new_cert(ca_key, "QHV test CA", 1);
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  add_ext(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(ca, ca, NID_subject_key_identifier, "hash");
  sign(ca, ca_key, "X509_sign (CA)");

  EVP_PKEY* key = new_key();
  X509* cert = new_cert(key, "127.0.0.1", 2);
  X509_set_issuer_name(cert, X509_get_subject_name(ca));
  add_ext(cert, ca, NID_basic_constraints, "critical,CA:FALSE");
  add_ext(cert, ca, NID_key_usage, "critical,digitalSignature");
  add_ext(cert, ca, NID_ext_key_usage, "serverAuth");
  // The loopback address is a DNS name too: curl's Schannel back end (the Windows build)
  // matches a host only against the DNS names of a certificate; OpenSSL uses the IP entry.
  add_ext(cert, ca, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost,DNS:127.0.0.1");
  add_ext(cert, ca, NID_authority_key_identifier, "keyid");
  sign(cert, ca_key, "X509_sign (server)");

  std::filesystem::create_directories(folder);
  const TestCa out = in(folder);
  write_pem(out.ca_file, ca);
  write_pem(out.cert_file, cert);
  write_key(out.key_file, key);

  X509_free(cert);
  EVP_PKEY_free(key);
  X509_free(ca);
  EVP_PKEY_free(ca_key);
  return out;
}

}  // namespace qhv::test
