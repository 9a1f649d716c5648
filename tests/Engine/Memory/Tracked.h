#pragma once
// An element type that records its constructions and destructions, to check the order in
// which containers run element callbacks.
#include "Misc/Base.h"

#include <vector>

struct Tracked {
   static inline std::vector<TG::Int> built;     // sequence numbers, in construction order
   static inline std::vector<TG::Int> destroyed; // values, in destruction order
   static inline TG::Int next = 0;

   static void reset()
   {
      built.clear();
      destroyed.clear();
      built.reserve(4096); // no allocation while a test counts blocks
      destroyed.reserve(4096);
      next = 0;
   }

   Tracked() : seq(next++), value(seq) { built.push_back(seq); }
  ~Tracked() { destroyed.push_back(value); }
   Tracked &operator=(const Tracked &o) { value = o.value; return *this; }

   TG::Int seq;   // which construction made this element
   TG::Int value; // what the test stored; starts as seq
};
