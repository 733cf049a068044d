#pragma once

namespace platform::toolkit {

// An sRGB colour with an opacity; channels are doubles in [0, 1].
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  static constexpr Color sRGB(double red, double green, double blue, double opacity = 1) {
    return Color{red, green, blue, opacity};
  }
  static constexpr Color white() { return Color{1, 1, 1, 1}; }
  static constexpr Color black() { return Color{0, 0, 0, 1}; }

  // Multiplies the alpha, as the toolkit's opacity modifier does.
  constexpr Color opacity(double factor) const { return Color{red, green, blue, alpha * factor}; }

  friend constexpr bool operator==(Color, Color) = default;
};

} // namespace platform::toolkit
