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
#include "Graphics/Renderer/BuiltInShapes.h"
#include "Graphics/Renderer/Viewport.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Graphics/Shader/WaterShader.h"
#include "Mesh/MeshGeometry.h"
#include "Misc/RenderData.h"
#include "Misc/Shape.h"
#include "Misc/Str.h"

namespace TG {

MeshRender LightBallMesh, SpotConeMesh, SkyBallMesh, SkyDomeMesh;

namespace {

constexpr Byte MeshCompression = 0;        // built-in shapes keep full-precision vertices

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
   BuiltInShapes shapes;
   TakeBuiltInShapes(shapes);
   LightBallMesh.create(shapes.lightBall, MeshCompression);
   SpotConeMesh.create(shapes.spotCone, MeshCompression);
   MaterialDefault.validate();
   MaterialDefaultNoCull.copy(MaterialDefault);
   MaterialDefaultNoCull.cull = 0;
   Materials.lock();                       // stays set: the function lives as long as the process
   MaterialChanged = MaterialWasChanged;
   Materials.unlock();
   if(VkLogicalDevice) SetupFur();         // without a device no shader set is linked
   box.create(shapes.box, MeshCompression);
   boxInside.create(shapes.boxInside, MeshCompression);
   ball.create(shapes.ball, MeshCompression);
   for(Int i = 0; i < RendererInstanceLists; i++) instances[i].reserve(i ? 16 : 4);
   SkyBallMesh.create(shapes.skyBall, MeshCompression);
   SetupSky();
   SetupClouds(shapes.skyDome);            // builds SkyDomeMesh
   RestoreAtmosphereSettings();
   environment = ImageCache.get(u"Img/Environment.img");
   Water.create();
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
   Water.del();                            // its grid and placeholders, while the device exists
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
