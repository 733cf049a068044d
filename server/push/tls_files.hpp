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
  bool made = false;             // a new authority made now, rather than found
  // What was checked, to be served as it was read: the server's certificate
  // then the authority's, and the server's key (PEM).
  std::string chainPem = {};
  std::string keyPem = {};
};

// Finds the files in `folder`, or makes the folder (0700) and them. The
// folder must be the user's alone, as ssh wants its own: not a symbolic
// link, owned by the user, writable by nobody else, and so must every
// folder above it (one that others may write to only if it is sticky, as
// /tmp is); the keys must be readable by nobody else. Each file is written
// under a new name made for it alone, then renamed into place, under a lock
// on the folder, so two services starting at once make one set between
// them. An authority of an older make (no name constraints, or a longer
// life), one near its end, or a set that does not verify, is made anew; a
// server certificate near its end is signed again. Throws
// std::runtime_error saying what failed.
TlsFiles prepareTlsFiles(const std::string& folder);

} // namespace server::push
