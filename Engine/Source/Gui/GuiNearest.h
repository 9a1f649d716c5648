#pragma once
// Directional navigation: one search record walked through every object's nearest slot in drawing
// order. Each visible object ahead of the start is collected with two scores; a window met later
// (drawn on top) cuts or removes the candidates it covers and the start object's visible part. The
// driver that fills the record and picks the winner belongs to the application.
#include "Gui/GuiObj.h"
#include "Memory/Memt.h"

namespace TG {

struct GuiObjNearest {
   struct Candidate {
      Bool    covered     = false;         // a window covers part of it: rect is what it left
      Flt     minArea     = 0;             // a third of the object's full area: a cut below it removes the candidate
      Flt     centreScore = 0;             // score of the offset from the start to the centre of rect
      Flt     gapScore    = 0;             // score of the gap between the start rectangle and rect
      Rect    rect        = {};            // the visible screen rectangle
      GuiObj *obj         = nullptr;
   };

   Byte    state    = 0;                   // 0 before the walk meets startObj, 1 after, 2 once a window drawn later covers part of it
   Flt     minDot   = 0;                   // a candidate's centre must project on dir beyond this
   Vec2    start    = {0, 0};              // the search origin on the screen
   Vec2    dir      = {0, 0};              // the search direction, of unit length
   Rect    startRect = {};                 // the start object's visible screen rectangle, cut by covering windows
   GuiObj *startObj = nullptr;
   Memt<Candidate> candidates;

   // A window's visible screen rectangle v drawn over what was collected so far: every candidate
   // it overlaps keeps its largest piece outside v while that is at least its minArea, else goes;
   // after the start object was met the start rectangle is cut the same way (state 2), collapsing
   // to the start point when nothing of it remains.
   void cover(const Rect &v);
};

static_assert(sizeof(GuiObjNearest::Candidate) == 40);

// How far a vector lies along dir (unit length): its length straight ahead, growing to the largest
// float at a right angle or beyond; 0 for the zero vector.
Flt GuiNearestScore(const Vec2 &v, const Vec2 &dir);

// The rectangle r moved by offset and intersected with clip (min above max when they miss).
Rect GuiVisibleRect(const Rect &r, const Vec2 &offset, const Rect &clip);

// r's largest piece outside v (left, right, below or above v, each spanning r's other extent);
// false when v covers r whole.
Bool GuiLargestPieceOutside(const Rect &r, const Rect &v, Rect &piece);

} // namespace TG
