// The preview server's module: what `serve` looks up once it has opened it.
#include "cli/preview_server.hpp"
#include "server/preview_server.hpp"
#include "server/push/provider_api.hpp"
#include "server/push/push_server.hpp"

#include <exception>
#include <memory>
#include <string>
#include <utility>

// A plain name, and arguments it gives up.
extern "C" [[gnu::visibility("default")]] server::PreviewServer*
offer_activity_make_preview_server(server::PreviewHandlers* handlers, std::string* source, std::string* text) {
  return server::makePreviewServer(std::move(*handlers), std::move(*source), std::move(*text)).release();
}

extern "C" [[gnu::visibility("default")]] server::push::PushServer*
offer_activity_make_push_server(server::push::PushHandlers* handlers, server::push::PushServerOptions* options) {
  return server::push::makePushServer(std::move(*handlers), std::move(*options)).release();
}

// A provider token, signed as the push service verifies it (empty `pem`: with
// no signature a key made); false, with why in `out`, when the key cannot sign.
extern "C" [[gnu::visibility("default")]] bool offer_activity_provider_token(const std::string* pem,
                                                                             const std::string* keyId,
                                                                             const std::string* teamId,
                                                                             long long issuedAt, std::string* out) {
  try {
    *out = server::push::providerToken(*pem, *keyId, *teamId, issuedAt);
    return true;
  } catch (const std::exception& e) {
    *out = e.what();
    return false;
  }
}
