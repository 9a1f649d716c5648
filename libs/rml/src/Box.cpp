/*
 * Measures nested areas around a content size, with positions relative to the border area's
 * top-left corner. Edge columns run top, right, bottom, left.
 */
#include "RmlUi/Core/Box.h"

namespace Rml {

namespace {
constexpr int Margin = 0, Border = 1, Padding = 2;
}

Vector2f Box::GetPosition(BoxArea area)const
{
   switch(area)
   {
   // Negative because the margin lies outside the border corner.
   case BoxArea::Margin: return {-edges[Margin][3], -edges[Margin][0]};
   case BoxArea::Padding: return {edges[Border][3], edges[Border][0]};
   case BoxArea::Content: return {edges[Border][3] + edges[Padding][3], edges[Border][0] + edges[Padding][0]};
   default: return {};
   }
}

Vector2f Box::GetSize(BoxArea area)const
{
   Vector2f size = content;
   // Content gets 3, so the loop adds nothing. Content 100 wide with padding 5 and border 1 per
   // side gives Border 112.
   const int outer = area == BoxArea::Margin ? Margin : area == BoxArea::Border || area == BoxArea::Auto ? Border : area == BoxArea::Padding ? Padding : 3;
   for(int a = Padding; a >= outer; --a) size += {edges[a][1] + edges[a][3], edges[a][0] + edges[a][2]};
   return size;
}

float Box::GetEdge(BoxArea area, BoxEdge edge)const { return int(area) < 3 ? edges[int(area)][int(edge)] : 0.f; }

void Box::SetEdge(BoxArea area, BoxEdge edge, float size)
{
   if(int(area) < 3) edges[int(area)][int(edge)] = size;
}

} // namespace Rml
