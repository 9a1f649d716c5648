#pragma once
// RGBA colour of 8-bit channels, plain or with the colour already multiplied by alpha.

namespace Rml {

template<typename ColourType, int AlphaDefault, bool PremultipliedAlpha> struct Colour {
   ColourType red = 0, green = 0, blue = 0, alpha = ColourType(AlphaDefault);

   constexpr Colour() = default;
   constexpr explicit Colour(ColourType rgb, ColourType a = ColourType(AlphaDefault)) : red(rgb), green(rgb), blue(rgb), alpha(a) {}
   constexpr Colour(ColourType r, ColourType g, ColourType b, ColourType a = ColourType(AlphaDefault)) : red(r), green(g), blue(b), alpha(a) {}

   // Plain colour only: the colour channels scaled by alpha (and opacity), rounded to nearest.
   constexpr Colour<ColourType, AlphaDefault, true> ToPremultiplied(float opacity = 1.f)const
      requires(!PremultipliedAlpha)
   {
      const float a = float(alpha) * (opacity < 0.f ? 0.f : opacity > 1.f ? 1.f : opacity);
      auto scale = [a](ColourType c) { return ColourType(float(c) * a / float(AlphaDefault) + 0.5f); };
      return {scale(red), scale(green), scale(blue), ColourType(a + 0.5f)};
   }

   constexpr bool operator==(const Colour &o)const = default;
};

using Colourb = Colour<unsigned char, 255, false>;
using ColourbPremultiplied = Colour<unsigned char, 255, true>;

} // namespace Rml
