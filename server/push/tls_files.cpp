#include "server/push/tls_files.hpp"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace server::push {

namespace {

namespace fs = std::filesystem;

template <class T, void (*Free)(T*)> struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;

void fail(const std::string& what) { throw std::runtime_error(what); }

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("cannot make an EC key");
  return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr || X509_add_ext(cert, extension, -1) != 1) fail("cannot add a certificate extension");
  X509_EXTENSION_free(extension);
}

Cert newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool authority) {
  Cert cert(X509_new());
  if (!cert) fail("cannot make a certificate");
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // Well within what clients take for a server's certificate (398 days).
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), authority ? 10L * 365 * 86400 : 365L * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("offer-activity"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  if (authority) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  }
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) fail("cannot sign a certificate");
  return cert;
}

// Written private to the user, then moved into place whole.
void writePem(const fs::path& path, const std::function<int(FILE*)>& write) {
  const fs::path part = path.string() + ".part";
  const mode_t before = ::umask(077);
  FILE* file = std::fopen(part.c_str(), "w");
  ::umask(before);
  if (file == nullptr) fail("cannot write " + part.string());
  const int ok = write(file);
  if (std::fclose(file) != 0 || ok != 1) fail("cannot write " + part.string());
  fs::rename(part, path);
}

} // namespace

TlsFiles prepareTlsFiles(const std::string& folder) {
  const fs::path dir(folder);
  TlsFiles files{folder, (dir / "ca.pem").string(), (dir / "server.pem").string(), (dir / "server-key.pem").string()};
  std::error_code error;
  if (fs::exists(files.caCertificate, error) && fs::exists(files.serverCertificate, error) &&
      fs::exists(files.serverKey, error))
    return files;
  fs::create_directories(dir, error);
  if (error) fail("cannot make " + folder + ": " + error.message());
  fs::permissions(dir, fs::perms::owner_all, error);
  const Key caKey = newKey();
  const Cert ca = newCertificate(caKey.get(), "offer-activity push-service local CA", nullptr, caKey.get(), true);
  const Key serverKey = newKey();
  const Cert server = newCertificate(serverKey.get(), "localhost", ca.get(), caKey.get(), false);
  writePem(dir / "ca-key.pem",
           [&](FILE* f) { return PEM_write_PrivateKey(f, caKey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  writePem(dir / "server-key.pem",
           [&](FILE* f) { return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  writePem(dir / "ca.pem", [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
  // The chain a client is sent: the server's certificate, then the CA's.
  writePem(dir / "server.pem",
           [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1 ? PEM_write_X509(f, ca.get()) : 0; });
  files.made = true;
  return files;
}

} // namespace server::push
