/*
 * Turns the library's drawing calls into plain lists that a test can compare. Compiled vertices
 * are kept by handle, and a draw looks them up and adds rectangles to the frame and a line to the
 * events. The font engine notes its arguments in the same way before the base class builds the
 * mesh. The fixture connects both to a context; its frame step empties the per-frame lists, while
 * loads, releases and font generations pile up over a test.
 */
#pragma once
// A library that draws: a render interface and a stub font that record what they are asked, a
// clock that stands still, and a context of 800 by 600 pixels.
#include <map>
#include <memory>
#include <set>

#include "RmlTestEnv.h"

// Corner 0 is the first of a rectangle's four vertices and corner 1 the one opposite, each with
// its own texture coordinates. Texture 0 means drawn without one.
struct Quad {
   float                      x0, y0, x1, y1;
   Rml::ColourbPremultiplied  colour;
   Rml::Vector2f              uv0, uv1;
   Rml::TextureHandle         texture;
};

// Keeps what it compiled, loaded and generated, and every call in order as a line.
class RecordingRenderInterface : public Rml::RenderInterface {
public:
   // Four vertices are taken as one rectangle, so the indices are not kept. Geometry and textures
   // draw on one counter, raised before use: no two handles are equal, and 0 stays free to mean
   // none.
   Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> vertices, Rml::Span<const int>) override
   {
      ++calls;
      meshes[++next] = std::vector<Rml::Vertex>(vertices.begin(), vertices.end());
      live_geometry.insert(next);
      return next;
   }
   void RenderGeometry(Rml::CompiledGeometryHandle geometry, Rml::Vector2f translation, Rml::TextureHandle texture) override
   {
      ++calls;
      EXPECT_EQ(translation, Rml::Vector2f(0, 0));
      EXPECT_TRUE(live_geometry.count(geometry));
      events.push_back("draw " + std::to_string(geometry));
      const std::vector<Rml::Vertex> &v = meshes[geometry];
      // A mesh of 8 vertices gives two quads, from vertices 0 and 2 and from 4 and 6. The colour
      // is read from the first vertex of the four.
      for(size_t i = 0; i + 3 < v.size(); i += 4)
         frame.push_back({v[i].position.x, v[i].position.y, v[i + 2].position.x, v[i + 2].position.y, v[i].colour, v[i].tex_coord,
                          v[i + 2].tex_coord, texture});
   }
   void ReleaseGeometry(Rml::CompiledGeometryHandle geometry) override
   {
      ++calls;
      // Erasing an unknown or already released handle gives 0, so a double release fails the test.
      EXPECT_EQ(live_geometry.erase(geometry), 1u);
   }
   Rml::TextureHandle LoadTexture(Rml::Vector2i &dimensions, const Rml::String &source) override
   {
      ++calls;
      loads.push_back(source);
      // The attempt is noted before this, so a failed load still counts in loads.
      if(source.find("missing") != std::string::npos) return 0;
      dimensions = {400, 200};
      live_textures.insert(++next);
      return next;
   }
   Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> pixels, Rml::Vector2i dimensions) override
   {
      ++calls;
      EXPECT_EQ(pixels.size(), size_t(dimensions.x * dimensions.y * 4));
      ++generated;
      live_textures.insert(++next);
      return next;
   }
   void ReleaseTexture(Rml::TextureHandle texture) override
   {
      ++calls;
      EXPECT_EQ(live_textures.erase(texture), 1u);
      released.push_back(texture);
   }
   void EnableScissorRegion(bool enable) override
   {
      ++calls;
      events.push_back(enable ? "scissor on" : "scissor off");
   }
   void SetScissorRegion(Rml::Rectanglei r) override
   {
      ++calls;
      events.push_back("scissor " + std::to_string(r.Left()) + " " + std::to_string(r.Top()) + " " + std::to_string(r.Width()) + " " +
                       std::to_string(r.Height()));
   }

   // Selects by place, not by owner: quads of children, or of anything else drawn inside the box,
   // are included, and one that sticks out is not. Edges may touch, and drawing order is kept.
   std::vector<Quad> quadsWithin(const Rml::Element *e)const   // of the last frame, inside its border box
   {
      const Rml::Vector2f at = e->GetAbsoluteOffset(Rml::BoxArea::Border), size = e->GetBox().GetSize(Rml::BoxArea::Border);
      std::vector<Quad> found;
      for(const Quad &q : frame)
         if(q.x0 >= at.x && q.y0 >= at.y && q.x1 <= at.x + size.x && q.y1 <= at.y + size.y) found.push_back(q);
      return found;
   }
   // Leaves the meshes and live handles alone, since geometry compiled for an earlier frame can be
   // drawn again without a new compile.
   void newFrame()
   {
      frame.clear();
      events.clear();
   }

   int                                                          calls = 0, generated = 0;
   Rml::CompiledGeometryHandle                                  next = 0;
   std::map<Rml::CompiledGeometryHandle, std::vector<Rml::Vertex>> meshes;
   std::set<uintptr_t>                                          live_geometry, live_textures;
   std::vector<std::string>                                     loads, events;
   std::vector<Rml::TextureHandle>                              released;
   std::vector<Quad>                                            frame;
};

// The stub font, recording what it is asked to draw; its meshes carry a callback texture that it
// owns like a face handle, released at its Shutdown.
class RecordingFontEngine : public Rml::FontEngineInterfaceDefault {
public:
   struct Generation {
      std::string               text;
      Rml::ColourbPremultiplied colour;
      float                     opacity;
      Rml::FontEffectsHandle    effects;
   };
   RecordingFontEngine() { makeAtlas(); }
   // Replacing the source destroys the one before it. The lambda runs when the texture is needed,
   // not here, and callbacks counts those runs. It captures this, so the engine must outlive the
   // source.
   void makeAtlas()
   {
      atlas = std::make_unique<Rml::CallbackTextureSource>([this](const Rml::CallbackTextureInterface &texture) {
         ++callbacks;
         const std::vector<Rml::byte> pixels(4 * 4 * 4, 255);
         return texture.GenerateTexture(pixels, {4, 4});
      });
   }
   void Shutdown() override
   {
      // With keep_at_shutdown the source outlives the library's shutdown, and the test drops it
      // afterwards.
      if(!keep_at_shutdown) atlas.reset();
      FontEngineInterfaceDefault::Shutdown();
   }
   Rml::FontEffectsHandle PrepareFontEffects(Rml::FontFaceHandle, const Rml::FontEffectList &effects) override
   {
      EXPECT_TRUE(effects.empty());
      return 7;
   }
   int GenerateString(Rml::RenderManager &manager, Rml::FontFaceHandle face, Rml::FontEffectsHandle effects, Rml::StringView text,
                      Rml::Vector2f position, Rml::ColourbPremultiplied colour, float opacity, const Rml::TextShapingContext &shaping,
                      Rml::TexturedMeshList &meshes) override
   {
      generations.push_back({std::string(text), colour, opacity, effects});
      const int width = FontEngineInterfaceDefault::GenerateString(manager, face, effects, text, position, colour, opacity, shaping, meshes);
      // Set after the base class has built the mesh, so that the text's quads carry the callback
      // texture.
      if(atlas) meshes[0].texture = atlas->GetTexture(manager);
      return width;
   }
   int GetVersion(Rml::FontFaceHandle) override { return version; }

   std::vector<Generation>                     generations;
   int                                         version = 1, callbacks = 0;
   bool                                        keep_at_shutdown = false;
   std::unique_ptr<Rml::CallbackTextureSource> atlas;
};

class ClockSystemInterface : public RecordingSystemInterface {
public:
   double GetElapsedTime() override { return now; }
   double now = 10.0;
};

class RmlRenderTest : public testing::Test {
protected:
   // The shutdown test calls this a second time, after shutting the library down itself, so it has
   // to set every interface again and make a new context.
   void SetUp() override
   {
      Rml::SetFontEngineInterface(&fonts);
      Rml::SetRenderInterface(&render);
      ASSERT_TRUE(Rml::Initialise());
      Rml::SetSystemInterface(&system);
      Rml::SetFileInterface(&files);
      context = Rml::CreateContext("render", {800, 600});
      ASSERT_NE(context, nullptr);
   }
   void TearDown() override { Rml::Shutdown(); }

   // One frame is already rendered on return, so loads and generations hold its entries. A failed
   // load is reported here, but callers must still check for null.
   Rml::ElementDocument *show(const char *path)
   {
      Rml::ElementDocument *document = context->LoadDocument(path);
      EXPECT_NE(document, nullptr);
      if(document) document->Show();
      frame();
      return document;
   }
   Rml::ElementDocument *showRml(const std::string &style, const std::string &body)
   {
      Rml::ElementDocument *document =
         context->LoadDocumentFromMemory("<rml><head><style>body { font-family: Stub; font-size: 16px; } " + style + "</style></head><body>" +
                                         body + "</body></rml>");
      EXPECT_NE(document, nullptr);
      if(document) document->Show();
      frame();
      return document;
   }
   void frame()
   {
      context->Update();
      // Emptied after Update and right before Render, so frame and events describe this one
      // Render.
      render.newFrame();
      EXPECT_TRUE(context->Render());
   }
   int drawIndex(const Rml::Element *e)const   // of its first quad in the last frame; -1 when not drawn
   {
      const std::vector<Quad> mine = render.quadsWithin(e);
      for(size_t i = 0; i < render.frame.size() && !mine.empty(); ++i)
         if(render.frame[i].x0 == mine[0].x0 && render.frame[i].y0 == mine[0].y0 && render.frame[i].colour == mine[0].colour) return int(i);
      return -1;
   }

   RecordingRenderInterface render;
   RecordingFontEngine      fonts;
   ClockSystemInterface     system;
   FixtureFileInterface     files;
   Rml::Context            *context = nullptr;
};
