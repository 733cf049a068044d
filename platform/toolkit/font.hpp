#pragma once

#include <optional>

namespace platform::toolkit {

enum class FontWeight { regular, semibold, bold, heavy };
enum class FontDesign { standard, rounded, monospaced, serif };

// The system font at a size. An absent weight or design means none was given,
// which the renderer reads as regular and standard.
struct Font {
  double size = 17;
  std::optional<FontWeight> weight;
  std::optional<FontDesign> design;
  // Tabular figures, so every digit has the same advance.
  bool monospacedDigit = false;

  static constexpr Font system(double size, std::optional<FontWeight> weight = std::nullopt,
                               std::optional<FontDesign> design = std::nullopt) {
    return Font{size, weight, design, false};
  }
  constexpr Font monospacedDigits() const {
    Font f = *this;
    f.monospacedDigit = true;
    return f;
  }

  friend constexpr bool operator==(const Font&, const Font&) = default;
};

} // namespace platform::toolkit
