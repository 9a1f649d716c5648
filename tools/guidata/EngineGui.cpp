// The engine's own GUI data: the shadow and pointer images and a default skin with everything it
// refers to. Every file but the images is named by an id's 24-character text, at the top of the
// engine pak, so that the skin (required by id) and its references (by id, resolved against the
// skin's folder) find each other. Only fixed values and the face go in: two runs give equal bytes.
#include "GuiData.h"

#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/ImageType.h"
#include "Gui/GuiSkinId.h"
#include "Misc/UID.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TG::GuiData {

namespace {

// Ids of the default skin's resources: the skin's id with its last byte replaced by the slot.
enum Slot : std::uint8_t {
   FONT = 1, STYLE_TEXT, STYLE_TITLE, STYLE_BUTTON,
   PANEL_WINDOW, PANEL_WINDOW_ACTIVE, PANEL_NO_BAR, PANEL_BOX, PANEL_REGION,
   PIMG_NORMAL, PIMG_PUSHED, PIMG_DISABLED, PIMG_PUSHED_DISABLED, PIMG_TAB, PIMG_TAB_PUSHED, PIMG_BAR,
};

std::array<std::uint8_t, 16> IdBytes(const std::uint8_t slot)
{
   std::array<std::uint8_t, 16> b;
   std::memcpy(b.data(), GuiDefaultSkinIdBytes, 16);
   b[15] = slot;
   return b;
}
std::string IdText(const std::array<std::uint8_t, 16> &b)
{
   UID id;
   std::memcpy(id.b, b.data(), 16);
   Char text[25];
   id.asShortText(text);
   std::string s;
   for(Int i = 0; text[i]; i++) s += char(text[i]);
   return s;
}
SkinRef Id(const std::uint8_t slot) { SkinRef r; r.id = IdBytes(slot); const std::string t = IdText(r.id); r.name.assign(t.begin(), t.end()); return r; }

// A sampled 2D texture whose bytes are sRGB, so that it shows the colours given: the image stream
// with its type and mode bytes set ("IMG", 0, then version, w, h, d, type and the mode byte).
Bytes Texture(const int w, const int h, const PixelFunc pixel)
{
   Bytes b = Image(w, h, pixel);
   if(b.size() > 18) { b[17] = IMAGE_R8G8B8A8_SRGB; b[18] = IMAGE_2D; }
   return b;
}

float Smooth(float t) { t = std::clamp(t, 0.0f, 1.0f); return t * t * (3 - 2 * t); }

// The shadow: black, alpha full in the middle third and falling off smoothly to 0 at the edges.
constexpr int ShadowSize = 48;
float ShadowRamp(const int i)
{
   const float x = (i + 0.5f) / ShadowSize;   // 0..1 across
   const float d = std::min(x, 1 - x) * 3;    // 1 at the middle third's edge
   return Smooth(d);
}
std::array<std::uint8_t, 4> ShadowPixel(const int x, const int y)
{
   return {0, 0, 0, std::uint8_t(std::lround(255 * ShadowRamp(x) * ShadowRamp(y)))};
}

// Pointer pictures, 24 x 24: a white double arrow with a black rim along a direction, or a cross
// of four arrows for dragging. Pixels are tested against the shape's distance in pixels.
constexpr int PointerSize = 24;
float Segment(const float px, const float py, const float ax, const float ay, const float bx, const float by)
{
   const float dx = bx - ax, dy = by - ay;
   const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
   return std::hypot(px - ax - t * dx, py - ay - t * dy);
}
// Distance to a double arrow through the centre along (ux, uy), heads at both ends.
float DoubleArrow(const float px, const float py, const float ux, const float uy)
{
   const float c = PointerSize / 2.0f, r = 9, h = 4;
   const float ex = c + ux * r, ey = c + uy * r, sx = c - ux * r, sy = c - uy * r;
   const float nx = -uy, ny = ux;
   float d = Segment(px, py, sx, sy, ex, ey);
   for(const float k : {1.0f, -1.0f})
   {
      const float tx = k > 0 ? ex : sx, ty = k > 0 ? ey : sy, bx = tx - k * ux * h, by = ty - k * uy * h;
      d = std::min({d, Segment(px, py, tx, ty, bx + nx * h, by + ny * h), Segment(px, py, tx, ty, bx - nx * h, by - ny * h)});
   }
   return d;
}
std::array<std::uint8_t, 4> PointerInk(const float d)
{
   if(d <= 1.0f) return {255, 255, 255, 255};
   if(d <= 2.2f) return {0, 0, 0, 255};
   return {0, 0, 0, 0};
}
template<int UX10, int UY10> std::array<std::uint8_t, 4> ArrowPixel(const int x, const int y)
{
   return PointerInk(DoubleArrow(x + 0.5f, y + 0.5f, UX10 / 10.0f, UY10 / 10.0f));
}
std::array<std::uint8_t, 4> DragPixel(const int x, const int y)
{
   const float px = x + 0.5f, py = y + 0.5f;
   return PointerInk(std::min(DoubleArrow(px, py, 1, 0), DoubleArrow(px, py, 0, 1)));
}

// Panel image faces: a flat colour with a one-pixel darker rim, 16 x 16, cut at a quarter.
template<std::uint8_t R, std::uint8_t G, std::uint8_t B, std::uint8_t A> std::array<std::uint8_t, 4> FacePixel(const int x, const int y)
{
   const bool rim = x == 0 || y == 0 || x == 15 || y == 15;
   if(rim) return {std::uint8_t(R / 2), std::uint8_t(G / 2), std::uint8_t(B / 2), A};
   return {R, G, B, A};
}
Bytes Face(const PixelFunc pixel)
{
   PanelImageFields p;
   p.borders = {0.008f, 0.008f, 0.008f, 0.008f, 0.008f, 0.008f};
   p.top = p.bottom = 0.008f;
   p.texColumns = {0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f};
   p.texTop = 0.25f;
   p.texBottom = 0.75f;
   p.minSize = {0.016f, 0.016f};
   p.innerPadding = {0.01f, 0.005f, 0.01f, 0.005f};
   return PanelImage(1, p, Texture(16, 16, pixel));
}

Bytes Style(const std::array<std::uint8_t, 4> &color, const float align, const float size)
{
   TextStyleFields t;
   t.color = color;
   t.align = {align, 0};
   t.size = {size, size};
   t.space = size * 0.75f;
   const std::string font = IdText(IdBytes(FONT));
   t.font.assign(font.begin(), font.end());  // the name coding writes an id text as the id
   return TextStyle(4, t);
}

Bytes WindowPanel(const std::array<std::uint8_t, 4> &bar, const float barHeight)
{
   PanelFields p;
   p.shadowOpacity = 140;
   p.shadowSize = 0.03f;
   p.centerColor = {38, 42, 50, 245};
   p.barColor = bar;
   p.barHeight = barHeight;
   p.borderColor = {90, 100, 120, 255};
   p.borderSize = 0.003f;
   p.imageColor = {0, 0, 0, 0};
   return Panel(9, p);
}

Bytes BoxPanel()
{
   PanelFields p;
   p.shadowOpacity = 120;
   p.shadowSize = 0.02f;
   p.centerColor = {24, 26, 32, 235};
   p.borderColor = {110, 120, 140, 255};
   p.borderSize = 0.002f;
   p.imageColor = {0, 0, 0, 0};
   return Panel(9, p);
}

Bytes RegionPanel()
{
   PanelFields p;
   p.shadowOpacity = 0;
   p.centerColor = {20, 22, 26, 255};
   p.borderColor = {0, 0, 0, 0};
   p.imageColor = {0, 0, 0, 0};
   return Panel(9, p);
}

ButtonSkinRec Button(const std::uint8_t normal, const std::uint8_t pushed)
{
   ButtonSkinRec b;
   b.normal = Id(normal);
   b.pushed = Id(pushed);
   b.disabled = Id(normal);
   b.pushedDisabled = Id(pushed);
   b.textStyle = Id(STYLE_BUTTON);
   return b;
}

} // namespace

std::vector<EngineFile> EngineGui(const std::string &faceFile, std::string &error)
{
   std::vector<EngineFile> out;
   out.push_back({"Gui/shadow.img", Texture(ShadowSize, ShadowSize, ShadowPixel)});
   out.push_back({"Gui/drag.img", Texture(PointerSize, PointerSize, DragPixel)});
   out.push_back({"Gui/resize_x.img", Texture(PointerSize, PointerSize, ArrowPixel<10, 0>)});
   out.push_back({"Gui/resize_y.img", Texture(PointerSize, PointerSize, ArrowPixel<0, 10>)});
   out.push_back({"Gui/resize_ru.img", Texture(PointerSize, PointerSize, ArrowPixel<7, -7>)});  // image rows go down: up-right
   out.push_back({"Gui/resize_rd.img", Texture(PointerSize, PointerSize, ArrowPixel<7, 7>)});
   for(const EngineFile &f : out)
      if(f.bytes.empty()) { error = f.path + " could not be made"; return {}; }

   RasterOptions o;
   o.pixelHeight = 32;
   o.version = 6;
   o.textures = true;                      // the GUI draws its text from the sheets
   Bytes font = RasterFont(faceFile, o, error);
   if(font.empty()) return {};
   const auto add = [&](const std::uint8_t slot, Bytes bytes) { out.push_back({IdText(IdBytes(slot)), std::move(bytes)}); };
   add(FONT, std::move(font));
   add(STYLE_TEXT, Style({230, 232, 236, 255}, 0, 0.045f));
   add(STYLE_TITLE, Style({255, 255, 255, 255}, 0, 0.045f));
   add(STYLE_BUTTON, Style({255, 255, 255, 255}, 0, 0.045f));
   add(PANEL_WINDOW, WindowPanel({52, 72, 104, 255}, 0.05f));
   add(PANEL_WINDOW_ACTIVE, WindowPanel({64, 110, 180, 255}, 0.05f));
   add(PANEL_NO_BAR, WindowPanel({0, 0, 0, 0}, 0));
   add(PANEL_BOX, BoxPanel());
   add(PANEL_REGION, RegionPanel());
   add(PIMG_NORMAL, Face(FacePixel<70, 80, 100, 255>));
   add(PIMG_PUSHED, Face(FacePixel<50, 100, 170, 255>));
   add(PIMG_DISABLED, Face(FacePixel<60, 60, 64, 255>));
   add(PIMG_PUSHED_DISABLED, Face(FacePixel<50, 60, 80, 255>));
   add(PIMG_TAB, Face(FacePixel<48, 54, 66, 255>));
   add(PIMG_TAB_PUSHED, Face(FacePixel<64, 110, 180, 255>));
   add(PIMG_BAR, Face(FacePixel<30, 32, 38, 255>));

   SkinFields s;
   s.font = Id(FONT);
   s.textStyle = Id(STYLE_TEXT);
   s.button = Button(PIMG_NORMAL, PIMG_PUSHED);
   s.button.disabled = Id(PIMG_DISABLED);
   s.button.pushedDisabled = Id(PIMG_PUSHED_DISABLED);
   s.imageButtonA.button = s.imageButtonB.button = s.button;
   s.description.panel = s.inputMethod.panel = Id(PANEL_BOX);
   s.description.textStyle = s.inputMethod.textStyle = Id(STYLE_TEXT);
   s.description.padding = s.inputMethod.padding = 0.01f;
   s.list.button = s.button;
   s.list.textStyle = Id(STYLE_TEXT);
   s.region.panel = Id(PANEL_REGION);
   s.region.button.button = s.button;
   s.slideBar.background = Id(PIMG_BAR);
   s.slideBar.endA.button = s.slideBar.middle.button = s.slideBar.endB.button = s.button;
   for(ButtonSkinRec &b : s.tabs.buttons) b = Button(PIMG_TAB, PIMG_TAB_PUSHED);
   s.text = Id(STYLE_TEXT);
   s.field.textStyle = Id(STYLE_TEXT);
   s.field.button.button = s.button;
   s.colorPanel.panel = Id(PANEL_BOX);
   s.window.normalPanel = Id(PANEL_WINDOW);
   s.window.activePanel = Id(PANEL_WINDOW_ACTIVE);
   s.window.normalNoBarPanel = s.window.activeNoBarPanel = Id(PANEL_NO_BAR);
   s.window.normalTextStyle = s.window.activeTextStyle = Id(STYLE_TITLE);
   for(ImageButtonSkinRec &b : s.window.buttons) b.button = s.button;
   std::array<std::uint8_t, 16> skinId;
   std::memcpy(skinId.data(), GuiDefaultSkinIdBytes, 16);
   out.push_back({IdText(skinId), Skin(2, s)});
   return out;
}

} // namespace TG::GuiData
