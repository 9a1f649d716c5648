// The renderer's start-up and teardown: the built-in meshes, the default materials and the images
// every display state shows.
#include "Graphics/Renderer/Renderer.h"

#include "Application/Error.h"
#include "Animation/Fur.h"
#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "File/Caches.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Lighting/Bespoke.h"
#include "Graphics/Lighting/Clouds.h"
#include "Graphics/Lighting/EnvState.h"
#include "Graphics/Lighting/FeatureRecords.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/Lighting/Sky.h"
#include "Graphics/Renderer/Viewport.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Mesh/MeshGeometry.h"
#include "Misc/RenderData.h"
#include "Misc/Shape.h"
#include "Misc/Str.h"

namespace TG {

MeshRender LightBallMesh, SpotConeMesh, SkyBallMesh, SkyDomeMesh;

namespace {

constexpr Byte MeshCompression = 0;        // built-in shapes keep full-precision vertices

void Build(MeshRender &out, MeshGeometry &geometry)
{
   geometry.optimizeFaces();
   out.create(geometry, MeshCompression);
}

// Corner i takes the maximum x for bit 0, y for bit 1, z for bit 2.
void BuildBox(MeshRender &out, const Bool inside)
{
   static constexpr Int Quads[6][4] = {{3, 7, 5, 1}, {0, 4, 6, 2}, {6, 7, 3, 2}, {0, 1, 5, 4}, {7, 6, 4, 5}, {1, 0, 2, 3}};
   MeshGeometry geometry;
   geometry.create(8, 0, 0, 6, BASE_COMPONENTS);
   for(Int i = 0; i < 8; i++) geometry.pos()[i] = Vec((i & 1) ? 1 : -1, (i & 2) ? 1 : -1, (i & 4) ? 1 : -1);
   for(Int q = 0; q < 6; q++) geometry.quadVtx()[q] = VecI4{{Quads[q][0], Quads[q][1], Quads[q][2], Quads[q][3]}};
   if(inside) geometry.reverse();
   Build(out, geometry);
}

// The image shown through a shader image every display state binds; a missing slot is a broken shader set.
void LoadShown(Image &image, CChar8 *file, CChar8 *slot)
{
   if(!image.load(Str(file))) return;      // a missing file leaves the slot unbound
   ShaderImage *const shown = FindShaderImage(slot);
   if(!shown) FatalExit(Str("Shader Image \"") + slot + "\" not found.");
   shown->set(&image);
}

// A material changed in place: its derived state again before the next draw reads it.
void MaterialWasChanged(const Material &material) { material.validate(); }

} // namespace

void RendererClass::create()
{
   TraceStartStep("RendererClass.create");
   {
      const Material *const materials[5] = {&MaterialDefault};
      static constexpr ULong Geometry[2] = {0x1, 0x1801}; // position only; position with skin weights and bones
      for(Int i = 0; i < 2; i++) {
         DefaultShaders key;
         key.init(materials, Geometry[i], 0, 0);
         key.set(&defaultShaders[i], nullptr);
      }
   }
   SetCameraMatrices();
   {
      MeshGeometry light;
      Build(LightBallMesh, light.createIcoBall(Ball{Vec(0, 0, 0), 1.0291804f}, 2));
      MeshGeometry cone;
      Build(SpotConeMesh, cone.createCone(Cone{0, 1.0195912f, 1, Vec(0, 0, 0), Vec(0, 0, 1)}, 16));
   }
   MaterialDefault.validate();
   MaterialDefaultNoCull.copy(MaterialDefault);
   MaterialDefaultNoCull.cull = 0;
   Materials.lock();                       // stays set: the function lives as long as the process
   MaterialChanged = MaterialWasChanged;
   Materials.unlock();
   if(VkLogicalDevice) SetupFur();         // without a device no shader set is linked
   BuildBox(box, false);
   BuildBox(boxInside, true);
   {
      MeshGeometry shape;
      Build(ball, shape.createBall(Ball{Vec(0, 0, 0), 1}, 0, 12));
   }
   for(Int i = 0; i < RendererInstanceLists; i++) instances[i].reserve(i ? 16 : 4);
   {
      MeshGeometry sky;
      Build(SkyBallMesh, sky.createIcoBall(Ball{Vec(0, 0, 0), 1}, 3).reverse());
      SetupSky();
      SetupClouds();                       // builds SkyDomeMesh
      RestoreAtmosphereSettings();
   }
   environment = ImageCache.get(u"Img/Environment.img");
   LoadShown(envDFG, "Img/Environment DFG.img", "EnvDFG");
   LoadShown(blueNoise, "Img/Blue Noise 128.img", "ImgNoise");
}

void RendererClass::del()
{
   ReleaseGpuFeatureBundle();
   ReleaseSkyTargets();                    // cloud, sky and atmosphere settings restored first
   ReleaseClouds();                        // also the dome
   for(Image &image : SkySavedCopy.images) image.del();
   SkyBallMesh.del();                      // the sky's mesh
   Sky.box[0].clear();
   Sky.box[1].clear();
   Sky.image.clear();
   ReleaseSkyImages();
   for(MemcCore *list : {static_cast<MemcCore *>(&SkyBodies[0]), static_cast<MemcCore *>(&SkyBodies[1]), static_cast<MemcCore *>(&SkyImages),
                         static_cast<MemcCore *>(&SkyBytes), static_cast<MemcCore *>(&SkyQuads)}) list->del();
   Atmosphere.release();
   VolFog.del();
   EnvDel();
   GI.unlinkShaderParams();
   CloudAuxState.image.del();
   ShutFur();                              // before the display empties the "Image" cache
   ParticlesCache.del();                   // particles hold "Image" references too
   for(MeshRender *mesh : {&LightBallMesh, &SpotConeMesh, &box, &boxInside, &ball}) mesh->del();
   if(environment) ImageCache.decRef(environment);
   environment = nullptr;
   for(CChar8 *slot : {"EnvDFG", "ImgNoise"}) if(ShaderImage *const shown = FindShaderImage(slot)) shown->set(nullptr);
   envDFG.del();
   blueNoise.del();
   for(Memc<Ptr> &list : instances) list.del();
   for(DefaultShaderSet &set : defaultShaders) set = DefaultShaderSet{};
   temporalReset();
   rtDel();
}

} // namespace TG
