/*
 * Does arithmetic component by component and returns new values, except for the two compound
 * assignments that change the left side. Both components share one type, and changing that type
 * takes an explicit cast.
 */
#pragma once
// Two-component vector of the layout and render coordinates (pixels, origin top left, y down).

namespace Rml {

template<typename Type> struct Vector2 {
   Type x = Type(0), y = Type(0);

   constexpr Vector2() = default;
   // Explicit, so a lone number never turns into a vector unnoticed.
   constexpr explicit Vector2(Type v) : x(v), y(v) {}
   constexpr Vector2(Type x_, Type y_) : x(x_), y(y_) {}

   constexpr Vector2 operator-()const { return {-x, -y}; }
   constexpr Vector2 operator+(Vector2 o)const { return {x + o.x, y + o.y}; }
   constexpr Vector2 operator-(Vector2 o)const { return {x - o.x, y - o.y}; }
   constexpr Vector2 operator*(Type s)const { return {x * s, y * s}; }
   // With int components the quotient truncates towards zero, and s must not be 0.
   constexpr Vector2 operator/(Type s)const { return {x / s, y / s}; }
   constexpr Vector2 operator*(Vector2 o)const { return {x * o.x, y * o.y}; }   // component-wise
   constexpr Vector2 &operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
   constexpr Vector2 &operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
   constexpr bool operator==(const Vector2 &o)const = default;

   // From float to int the fraction is dropped: -1.5 becomes -1.
   template<typename U> constexpr explicit operator Vector2<U>()const { return {U(x), U(y)}; }
};

using Vector2i = Vector2<int>;
using Vector2f = Vector2<float>;

} // namespace Rml
