/*
 * Builds rectangles from positions, sizes or corners and derives every measure from the two stored
 * corners. No factory reorders the corners, so an inverted rectangle stays inverted until a caller
 * asks Valid.
 */
#pragma once
// Axis-aligned rectangle kept as its top-left corner p0 and bottom-right corner p1 (p1 exclusive).
#include "Vector2.h"

namespace Rml {

template<typename Type> struct Rectangle {
   using Vector2Type = Vector2<Type>;
   Vector2Type p0, p1;

   static constexpr Rectangle FromPosition(Vector2Type pos) { return {pos, pos}; }
   // Position (10, 20) with size (30, 40) stores p1 as (40, 60); a negative size gives an inverted
   // rectangle.
   static constexpr Rectangle FromPositionSize(Vector2Type pos, Vector2Type size) { return {pos, pos + size}; }
   static constexpr Rectangle FromSize(Vector2Type size) { return {Vector2Type(), size}; }
   static constexpr Rectangle FromCorners(Vector2Type top_left, Vector2Type bottom_right) { return {top_left, bottom_right}; }

   constexpr Vector2Type Position()const { return p0; }
   constexpr Vector2Type Size    ()const { return p1 - p0; }
   constexpr Type        Left    ()const { return p0.x; }
   constexpr Type        Top     ()const { return p0.y; }
   constexpr Type        Right   ()const { return p1.x; }
   constexpr Type        Bottom  ()const { return p1.y; }
   // Negative when the corners are inverted.
   constexpr Type        Width   ()const { return p1.x - p0.x; }
   constexpr Type        Height  ()const { return p1.y - p0.y; }
   // Equal corners pass, so a rectangle of zero width or height is still valid.
   constexpr bool        Valid   ()const { return p0.x <= p1.x && p0.y <= p1.y; }
   constexpr bool operator==(const Rectangle &o)const = default;
};

using Rectanglei = Rectangle<int>;
using Rectanglef = Rectangle<float>;

} // namespace Rml
