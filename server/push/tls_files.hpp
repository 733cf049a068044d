#pragma once

#include <string>

// The stand-in's own certificate authority and the certificate it serves,
// made on first start in a folder the user can point clients at.
namespace server::push {

struct TlsFiles {
  std::string folder;
  std::string caCertificate;     // ca.pem: what clients trust (curl --cacert, NODE_EXTRA_CA_CERTS)
  std::string serverCertificate; // server.pem: for localhost and 127.0.0.1, signed by the CA
  std::string serverKey;         // server-key.pem
  bool made = false;             // made now, rather than found
};

// Finds the files in `folder`, or makes the folder (0700) and them. Throws
// std::runtime_error saying what failed.
TlsFiles prepareTlsFiles(const std::string& folder);

} // namespace server::push
