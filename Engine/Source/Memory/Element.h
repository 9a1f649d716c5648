#pragma once
// What every container needs to know about its elements: their size and how to build and
// release one in place. Containers move elements as raw bytes, so an element type must stay
// valid when its bytes are copied to another address (no pointers into itself).
#include "Misc/Base.h"

#include <new>
#include <type_traits>

namespace TG {

using ElmFunc = void (*)(Ptr elm);                   // constructor or destructor callback, given one element's address

template<typename T> void ElmConstruct(Ptr elm) { new(elm) T; }
template<typename T> void ElmDestruct (Ptr elm) { static_cast<T *>(elm)->~T(); }

// An abstract type has size 0 and no callbacks until 'replaceClass' gives the real one.
template<typename T> constexpr UInt ElmSize() { if constexpr(std::is_abstract_v<T>) return 0; else return UInt(sizeof(T)); }

template<typename T> constexpr ElmFunc ElmNew() // null for a plain type: no construction
{
   if constexpr(std::is_abstract_v<T> || std::is_trivially_default_constructible_v<T>) return nullptr;
   else return &ElmConstruct<T>;
}

template<typename T> constexpr ElmFunc ElmDel() // null for a plain type: no destruction
{
   if constexpr(std::is_abstract_v<T> || std::is_trivially_destructible_v<T>) return nullptr;
   else return &ElmDestruct<T>;
}

template<typename T> constexpr Bool ElmPlain = std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>;

[[noreturn]] void ContainerExit(CChar8 *text);       // FatalExit with the operation's text
Ptr  AllocElms(ULong count, ULong elm_size);         // one counted block; out of memory when the byte count cannot be held
Bool Inside   (CPtr p, CPtr data, ULong bytes);      // whether p lies in [data, data + bytes)

} // namespace TG
