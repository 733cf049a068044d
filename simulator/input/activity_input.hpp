#pragma once

#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/version.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/payload.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the tool is handed, read as the device reads it: a bare content state,
// as the app hands it to the activity framework, or a push payload, whose
// `aps` dictionary carries the state and the dates around it.
namespace simulator {

struct InputContext {
  platform::system::Date now;
  platform::system::OperatingSystemVersion systemVersion = platform::system::SystemVersion::defaultVersion;
  // How the team's server sends a file's bytes: what the push service counts.
  SentAs sentAs = SentAs::written;
};

struct ActivityInput {
  std::size_t bytes = 0;
  // Present for a push payload.
  std::optional<PushPayload> payload;
  // The decoded state with its builders; absent when it cannot be decoded, or
  // when an end push carries none and the last content stays.
  std::optional<platform::host::DecodedActivity> activity;
  Diagnostics diagnostics;
};

// Parses and reads the bytes; nothing here throws for bad input.
ActivityInput readActivityInput(const platform::host::AnyWidget& widget, std::string_view bytes,
                                const InputContext& context);
// The same for a document already parsed (the bundled example, a scenario's
// entry); `sent`, the bytes a server sends of it, when its text is known
// (the compact form's when not).
ActivityInput readActivityDocument(const platform::host::AnyWidget& widget, const Json& document, std::size_t bytes,
                                   const InputContext& context, std::optional<std::size_t> sent = std::nullopt);

// A document meant as a push that has no "aps" dictionary (a key that
// misspells it, or one wrapped for another push service), and is no content
// state either: the one error that says so.
std::optional<Diagnostic> missingAps(const platform::host::AnyWidget& widget, const Json& document);

// A content state the app hands over that is larger than the platform takes
// (rule state.sizeLimit), at `keys`.
std::optional<Diagnostic> contentStateTooLarge(const Json& state, const std::vector<std::string>& keys);

// Reads a content state at `keys` (empty for a bare state): unknown keys, the
// decode itself, the epochs of its dates and their order.
std::optional<platform::host::DecodedActivity> readContentState(const platform::host::AnyWidget& widget,
                                                                const Json& state, const std::vector<std::string>& keys,
                                                                platform::system::Date now, Diagnostics& out);

} // namespace simulator
