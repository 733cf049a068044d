#include "server/push/tls_files.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <compare>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace server::push {

namespace {

namespace fs = std::filesystem;

constexpr long day = 86400;
// A user is told to trust the authority, so it can sign for nothing but this
// machine, and not for long: it is made anew well before its end, and a
// client that reads ca.pem by its path follows without being told.
constexpr long authorityLife = 730 * day;
// Well within what clients take for a server's certificate (398 days).
constexpr long serverLife = 365 * day;
// Made anew, or signed again, when less than this is left.
constexpr long renewBefore = 30 * day;
// The names the authority may sign for: the ones the server's certificate holds.
constexpr const char* permittedNames = "critical,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255,"
                                       "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff";
constexpr const char* serverNames = "DNS:localhost,IP:127.0.0.1,IP:::1";
// Another service making the files is given this long.
constexpr auto lockWait = std::chrono::seconds(10);
constexpr std::size_t largestFile = 64 * 1024;

template <class T, void (*Free)(T*)> struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 07777));
  return text;
}

// A descriptor closed when it goes.
struct Fd {
  explicit Fd(int fd = -1) : fd(fd) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("cannot make an EC key");
  return key;
}

// `optional`: left out when it cannot be made, as an authority key
// identifier cannot for an authority that names no key identifier itself.
void addExtension(X509* cert, X509* issuer, int nid, const char* value, bool optional = false) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr && optional) return;
  if (extension == nullptr || X509_add_ext(cert, extension, -1) != 1) fail("cannot add a certificate extension");
  X509_EXTENSION_free(extension);
}

// Seconds from now to `when` (negative once past).
long secondsUntil(const ASN1_TIME* when) {
  int days = 0, seconds = 0;
  if (ASN1_TIME_diff(&days, &seconds, nullptr, when) != 1) return 0;
  return static_cast<long>(days) * day + seconds;
}

Cert newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long life) {
  const bool authority = issuer == nullptr;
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
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), life);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("offer-activity"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(cert.get(), authority ? name : X509_get_subject_name(issuer));
  X509* signer = authority ? cert.get() : issuer;
  if (authority) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), signer, NID_name_constraints, permittedNames);
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), signer, NID_subject_alt_name, serverNames);
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid", true);
  }
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) fail("cannot sign a certificate");
  return cert;
}

std::string pemOf(const std::function<int(BIO*)>& write) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) fail("cannot write a PEM text");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}
std::string pemOf(X509* cert) {
  return pemOf([&](BIO* b) { return PEM_write_bio_X509(b, cert); });
}
std::string pemOf(EVP_PKEY* key) {
  return pemOf([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

Cert certificateOf(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}
Key keyOf(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Who may change what is in `dir`, as ssh asks it of the folders above its
// own: the user or root, and nobody else unless the folder is sticky, where
// nobody can move away what another made.
void checkAbove(const fs::path& dir, uid_t user) {
  for (fs::path at = dir;; at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) != 0) fail("cannot read " + at.string() + ": " + std::strerror(errno));
    if (st.st_uid != user && st.st_uid != 0)
      fail(at.string() + " belongs to user " + std::to_string(st.st_uid) +
           ", who could put a folder of their own in the place of the TLS folder");
    if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0)
      fail(at.string() + " can be written by others (mode " + octal(st.st_mode) +
           "), who could put a folder of their own in the place of the TLS folder");
    if (at == at.root_path() || !at.has_relative_path()) return;
  }
}

// The folder, opened as itself (never through a link) and seen to be the
// user's alone; made private when it is new.
Fd openFolder(const fs::path& dir, uid_t user) {
  std::error_code error;
  const fs::path absolute = fs::absolute(dir, error);
  if (error) fail("cannot find " + dir.string() + ": " + error.message());
  fs::create_directories(absolute.parent_path(), error);
  if (error) fail("cannot make " + absolute.parent_path().string() + ": " + error.message());
  // Made only under folders nobody else could have swapped.
  checkAbove(fs::canonical(absolute.parent_path()), user);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    fail("cannot make " + dir.string() + ": " + std::strerror(errno));
  Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.fd < 0) {
    struct stat st {};
    if (errno == ELOOP || (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
      fail(dir.string() + " is a symbolic link; name the folder itself");
    if (errno == ENOTDIR) fail(dir.string() + " is not a folder");
    fail("cannot open " + dir.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(folder.fd, &st) != 0) fail("cannot read " + dir.string() + ": " + std::strerror(errno));
  if (st.st_uid != user)
    fail(dir.string() + " belongs to user " + std::to_string(st.st_uid) + ", not to you; name a folder of your own");
  if ((st.st_mode & 022) != 0)
    fail(dir.string() + " can be written by others (mode " + octal(st.st_mode) + "); make it yours alone (chmod 700 " +
         dir.string() + ") or name another");
  return folder;
}

// Held until it goes; another service waits for it, a while.
struct FolderLock {
  FolderLock(int fd, const fs::path& dir) : fd(fd) {
    const auto until = std::chrono::steady_clock::now() + lockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) fail("cannot lock " + dir.string() + ": " + std::strerror(errno));
      if (std::chrono::steady_clock::now() >= until)
        fail("another service has been making the files in " + dir.string() + " for " +
             std::to_string(lockWait.count()) + " s; try again once it has started");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~FolderLock() { ::flock(fd, LOCK_UN); }
  int fd;
};

// One file of the folder, as it is: nothing when there is none. A link, or
// a file that is not the user's or that others can write (or read, for a
// key), is refused rather than used.
std::optional<std::string> readOwn(int folder, const fs::path& dir, const char* name, bool secret, uid_t user) {
  const std::string path = (dir / name).string();
  Fd fd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) fail(path + " is a symbolic link; remove it, and the service makes the files anew");
    fail("cannot read " + path + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) fail("cannot read " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) fail(path + " is not a regular file");
  if (st.st_uid != user) fail(path + " belongs to user " + std::to_string(st.st_uid) + ", not to you");
  if ((st.st_mode & (secret ? 077 : 022)) != 0)
    fail(path + " can be " + (secret ? "read" : "written") + " by others (mode " + octal(st.st_mode) + "); chmod " +
         (secret ? "600" : "644") + " it, or remove it and the service makes the files anew");
  if (static_cast<std::size_t>(st.st_size) > largestFile) fail(path + " is too large to be ours");
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// Written as every output of the tool is: under a new name nobody else can
// have made or planted (created exclusively, never through a link), with its
// mode set on the descriptor, then renamed into place. The old files stay
// whole until every new one is written.
class NewFiles {
public:
  NewFiles(int folder, fs::path dir) : folder_(folder), dir_(std::move(dir)) {}
  ~NewFiles() {
    for (const auto& [temporary, name] : written_)
      ::unlinkat(folder_, temporary.c_str(), 0);
  }

  void write(const char* name, const std::string& bytes, mode_t mode) {
    unsigned char random[8];
    RAND_bytes(random, sizeof random);
    std::string temporary = std::string(".") + name + ".";
    for (unsigned char c : random) {
      temporary += "0123456789abcdef"[c >> 4];
      temporary += "0123456789abcdef"[c & 15];
    }
    const std::string path = (dir_ / name).string();
    Fd fd(::openat(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.fd < 0) fail("cannot write " + path + ": " + std::strerror(errno));
    written_.emplace_back(temporary, name);
    int error = ::fchmod(fd.fd, mode) == 0 ? 0 : errno;
    for (std::size_t done = 0; error == 0 && done < bytes.size();) {
      const ssize_t n = ::write(fd.fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd.fd) != 0) error = errno;
    if (error != 0) fail("cannot write " + path + ": " + std::strerror(error));
  }

  void moveIntoPlace() {
    for (const auto& [temporary, name] : written_) {
      if (::renameat(folder_, temporary.c_str(), folder_, name.c_str()) != 0)
        fail("cannot write " + (dir_ / name).string() + ": " + std::strerror(errno));
    }
    written_.clear();
    ::fsync(folder_);
  }

private:
  int folder_;
  fs::path dir_;
  std::vector<std::pair<std::string, std::string>> written_;
};

struct Found {
  Cert ca, server;
  Key caKey, serverKey;
  std::string caPem, serverPem, serverKeyPem;
};

// Whether what was found can be served as it is: the authority of this
// make, the server's certificate its own and its key the certificate's.
bool authorityCurrent(const Found& f) {
  if (!f.ca || X509_get_ext_by_NID(f.ca.get(), NID_name_constraints, -1) < 0) return false;
  int days = 0, seconds = 0;
  if (ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(f.ca.get()), X509_get0_notAfter(f.ca.get())) != 1)
    return false;
  const long life = static_cast<long>(days) * day + seconds;
  return life <= authorityLife + day && secondsUntil(X509_get0_notAfter(f.ca.get())) > 2 * renewBefore;
}

bool serverCurrent(const Found& f) {
  if (!f.server || !f.serverKey) return false;
  EVP_PKEY* caPublic = X509_get0_pubkey(f.ca.get());
  return caPublic != nullptr && X509_verify(f.server.get(), caPublic) == 1 &&
         X509_check_private_key(f.server.get(), f.serverKey.get()) == 1 &&
         secondsUntil(X509_get0_notAfter(f.server.get())) > renewBefore;
}

} // namespace

TlsFiles prepareTlsFiles(const std::string& folder) {
  const fs::path dir(folder);
  TlsFiles files{folder, (dir / "ca.pem").string(), (dir / "server.pem").string(), (dir / "server-key.pem").string()};
  const uid_t user = ::geteuid();
  const Fd opened = openFolder(dir, user);
  const int fd = opened.fd;
  const FolderLock lock(fd, dir);

  Found found;
  if (auto pem = readOwn(fd, dir, "ca.pem", false, user)) {
    found.caPem = *pem;
    found.ca = certificateOf(*pem);
  }
  if (auto pem = readOwn(fd, dir, "ca-key.pem", true, user)) found.caKey = keyOf(*pem);
  if (auto pem = readOwn(fd, dir, "server.pem", false, user)) {
    found.serverPem = *pem;
    found.server = certificateOf(*pem);
  }
  if (auto pem = readOwn(fd, dir, "server-key.pem", true, user)) {
    found.serverKeyPem = *pem;
    found.serverKey = keyOf(*pem);
  }

  const bool keepAuthority = authorityCurrent(found);
  if (keepAuthority && serverCurrent(found)) {
    files.chainPem = pemOf(found.server.get()) + found.caPem;
    files.keyPem = found.serverKeyPem;
    return files;
  }
  // A server certificate is signed again by the authority clients already
  // trust, when its key is here and its own; anything else makes a new one.
  const bool signAgain = keepAuthority && found.caKey && X509_check_private_key(found.ca.get(), found.caKey.get()) == 1;
  NewFiles written(fd, dir);
  Key caKey;
  Cert ca;
  if (signAgain) {
    caKey = std::move(found.caKey);
    ca = std::move(found.ca);
  } else {
    caKey = newKey();
    ca = newCertificate(caKey.get(), "offer-activity push-service local CA", nullptr, caKey.get(), authorityLife);
    written.write("ca-key.pem", pemOf(caKey.get()), 0600);
    written.write("ca.pem", pemOf(ca.get()), 0644);
  }
  const Key serverKey = newKey();
  const long life = std::min(serverLife, secondsUntil(X509_get0_notAfter(ca.get())));
  const Cert server = newCertificate(serverKey.get(), "localhost", ca.get(), caKey.get(), life);
  // The chain a client is sent: the server's certificate, then the CA's.
  files.chainPem = pemOf(server.get()) + pemOf(ca.get());
  files.keyPem = pemOf(serverKey.get());
  written.write("server-key.pem", files.keyPem, 0600);
  written.write("server.pem", files.chainPem, 0644);
  written.moveIntoPlace();
  files.made = !signAgain;
  return files;
}

} // namespace server::push
