#pragma once
// An element's box: its content size inside padding, border and margin edges.
#include "Types.h"

namespace Rml {

enum class BoxArea { Margin, Border, Padding, Content, Auto };
enum class BoxEdge { Top, Right, Bottom, Left };

class Box {
public:
   Box() = default;
   explicit Box(Vector2f content_size) : content(content_size) {}

   Vector2f GetPosition(BoxArea area = BoxArea::Content)const;   // the area's top left, from the border box's
   Vector2f GetSize    (BoxArea area = BoxArea::Content)const;
   float    GetEdge    (BoxArea area, BoxEdge edge)const;        // Margin, Border or Padding
   void     SetEdge    (BoxArea area, BoxEdge edge, float size);
   void     SetContent (Vector2f content_size) { content = content_size; }

private:
   Vector2f content;
   float    edges[3][4] = {};   // margin, border, padding; top, right, bottom, left
};

} // namespace Rml
