#pragma once
// Meml: the doubly linked list. Each element lives in a node of its own (one heap block: the
// two links, then the element's bytes), so elements never move; indexed access walks the list
// from the nearer end.
#include "Memory/Element.h"

namespace TG {

struct MemlNode {                                    // the element's bytes follow the node
   MemlNode *prev;                                   // null for the first node
   MemlNode *next;                                   // null for the last node
   Ptr elm() { return this + 1; }
};
static_assert(sizeof(MemlNode) == 16);

struct MemlCore {                                    // the untyped list that Meml<T> and the views work on
   MemlCore(UInt elm_size, ElmFunc new_callback, ElmFunc del_callback);
   MemlCore(const MemlCore &) = delete;
   MemlCore &operator=(const MemlCore &) = delete;
  ~MemlCore() { del(); }

   Int       elms   ()const { return _elms; }
   UInt      elmSize()const { return _elm_size; }
   MemlNode *first  ()const { return _first; }
   MemlNode *last   ()const { return _last; }
   Ptr       elm    (Int i)const;                    // null outside 0..elms-1 or when the chain ends early

   Ptr  New       ();                                // appends a node, then constructs its element
   void setNum    (Int n);                           // removeLast or New until the count is n
   void removeLast();
   void remove    (MemlNode *node);                  // destroys and frees a node of this list; null does nothing
   void del       ();                                // destroys and frees from the first node to the last

private:
   void unlink(MemlNode *node);

   MemlNode *_first = nullptr;
   MemlNode *_last  = nullptr;
   Int       _elms  = 0;
   UInt      _elm_size;                              // 0 gives nodes of the links alone
   ElmFunc   _new_callback;
   ElmFunc   _del_callback;
};

template<typename T> struct Meml : MemlCore {        // Meml of T
   Meml() : MemlCore(ElmSize<T>(), ElmNew<T>(), ElmDel<T>()) {}

   T       *operator[](Int i)      { return static_cast<T *>(elm(i)); }        // null outside the list
   const T *operator[](Int i)const { return static_cast<const T *>(elm(i)); }
   T       &New()                  { return *static_cast<T *>(MemlCore::New()); }
};

} // namespace TG
