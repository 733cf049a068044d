#pragma once

#include "platform/system/url.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/view.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// The activity host's own modifiers. Views carry them as the toolkit's custom
// modifiers, which layout and drawing pass over: only the host reads them,
// when it draws what surrounds the presentation.
namespace platform::host {

// A colour the host uses instead of its own; none keeps the host's.
class HostColorModifier : public toolkit::CustomModifier {
public:
  explicit HostColorModifier(std::optional<toolkit::Color> color) : color(color) {}
  nlohmann::ordered_json dumpValue() const override;

  std::optional<toolkit::Color> color;
};

// The lock-screen card's background, in place of the host's translucent material.
class ActivityBackgroundTint final : public HostColorModifier {
public:
  using HostColorModifier::HostColorModifier;
  std::string_view name() const override { return "activityBackgroundTint"; }
};

// The colour of the controls the system adds to the card.
class ActivitySystemActionForegroundColor final : public HostColorModifier {
public:
  using HostColorModifier::HostColorModifier;
  std::string_view name() const override { return "activitySystemActionForegroundColor"; }
};

// The island's keyline.
class KeylineTint final : public HostColorModifier {
public:
  using HostColorModifier::HostColorModifier;
  std::string_view name() const override { return "keylineTint"; }
};

// What the host opens when the presentation is tapped; none opens the app.
class WidgetURL final : public toolkit::CustomModifier {
public:
  explicit WidgetURL(std::optional<system::URL> url) : url(std::move(url)) {}
  std::string_view name() const override { return "widgetURL"; }
  nlohmann::ordered_json dumpValue() const override;

  std::optional<system::URL> url;
};

// The tints as the host reads them: of several, the last applied wins, and one
// applied with no colour leaves the host's own.
std::optional<toolkit::Color> backgroundTint(const toolkit::View& view);
std::optional<toolkit::Color> keylineTint(const std::vector<toolkit::Modifier>& islandModifiers);

} // namespace platform::host
