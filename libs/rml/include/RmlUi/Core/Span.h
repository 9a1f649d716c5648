/*
 * Passes a pointer and a count around without copying, so the elements must outlive the view.
 */
#pragma once
// Non-owning view of a contiguous run of elements.
#include <cstddef>
#include <vector>

namespace Rml {

template<typename T> class Span {
public:
   constexpr Span() = default;
   constexpr Span(T *data, size_t size) : p(data), n(size) {}
   // Growing the vector past its capacity leaves the view dangling.
   template<typename U> Span(std::vector<U> &v) : p(v.data()), n(v.size()) {}
   template<typename U> Span(const std::vector<U> &v) : p(v.data()), n(v.size()) {}

   constexpr T     *data ()const { return p; }
   constexpr size_t size ()const { return n; }
   constexpr bool   empty()const { return n == 0; }
   constexpr T     *begin()const { return p; }
   constexpr T     *end  ()const { return p + n; }
   // Not bounds-checked: i must be below size().
   constexpr T     &operator[](size_t i)const { return p[i]; }

private:
   T     *p = nullptr;
   size_t n = 0;
};

} // namespace Rml
