#include "Graphics/Lighting/Clouds.h"

#include "Graphics/Lighting/Sky.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Mesh/MeshGeometry.h"
#include "Mesh/MeshRender.h"
#include "Misc/Shape.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace TG {

// --- layered clouds ----------------------------------------------------------------------------

LayeredCloudsClass::LayeredCloudsClass() : dome(&SkyDomeMesh)
{
   static constexpr Flt Defaults[4][5] = {
      {0.35714287f, 0.0f,  0.0f, 0.01f,  0.01f},
      {0.41666666f, 0.25f, 0.2f, 0.008f, 0.008f},
      {0.5f,        0.5f,  0.1f, 0.006f, 0.006f},
      {0.625f,      0.75f, 0.8f, 0.004f, 0.004f},
   };
   for(Int i = 0; i < 4; i++) {
      CloudLayer &layer = layers[i];
      layer.color = Vec4(1, 1, 1, 1);
      layer.param1 = Defaults[i][0];
      layer.param2 = Defaults[i][1];
      layer.param3 = Defaults[i][2];
      layer.pair[0] = Defaults[i][3];
      layer.pair[1] = Defaults[i][4];
   }
}

// The dome belongs to the renderer's meshes and is released with them; the layers let go of
// their images as members.
LayeredCloudsClass::~LayeredCloudsClass() { dome = nullptr; }

namespace {

void WriteScaleY(const Flt scale)
{
   ShaderParam *const param = FindShaderParam("LCScaleY");
   if(!param || !param->data) return;
   std::memcpy(param->data, &scale, sizeof(scale));
   if(param->changed) *param->changed = true;
}

} // namespace

LayeredCloudsClass &LayeredCloudsClass::setScaleY(Flt scale)
{
   scale = scale >= 2.0f ? 2.0f : scale >= 1.0f ? scale : 1.0f; // NaN fails both tests and gives 1
   if(scale == scaleY) return *this;
   scaleY = scale;
   WriteScaleY(scale);                    // looked up on every change: the shader set may have been replaced
   return *this;
}

LayeredCloudsSettings::~LayeredCloudsSettings() { for(CloudLayer &layer : layers) layer.image.clear(); }
CloudV2Settings::~CloudV2Settings() { image.clear(); }

CloudV2View::~CloudV2View()
{
   UntrackImage(single);
   single.del();
   for(auto &pair : pairs) for(ImageRT &target : pair) { UntrackImage(target); target.del(); }
}

// --- the cloud globals -------------------------------------------------------------------------

// Every cloud global is a member of one record, so one initializer builds them in this order and,
// should a step fail, destroys the members built so far in reverse; the record's destruction is the
// one exit handler: the image array, the single images, the saved CloudV2 image, the saved layers,
// CloudV2, the cloud volume (its jobs cancelled, its image deleted), then the layers.
namespace {

struct CloudGlobals {
   LayeredCloudsClass      layered;
   CloudVolumeClass        volume;
   CloudVolumeDisplayClass display;
   CloudV2Class            v2;
   CloudSavedCopy          saved;
   CloudImagesClass        images;
};

} // namespace

Memx<CloudV2View> CloudV2Views(32);        // before the globals: the views go after CloudV2
namespace { CloudGlobals CloudStore; }

LayeredCloudsClass      &LayeredClouds      = CloudStore.layered;
CloudVolumeClass        &CloudVolume        = CloudStore.volume;
CloudVolumeDisplayClass &CloudVolumeDisplay = CloudStore.display;
CloudV2Class            &CloudV2            = CloudStore.v2;
CloudSavedCopy          &CloudSaved         = CloudStore.saved;
CloudImagesClass        &CloudImages        = CloudStore.images;

// --- the restore -------------------------------------------------------------------------------

namespace {

template<typename T, Int N> void SwapArray(T (&a)[N], T (&b)[N]) { for(Int i = 0; i < N; i++) std::swap(a[i], b[i]); }

void SwapLayer(CloudLayer &a, CloudLayer &b)
{
   std::swap(a.color, b.color);
   std::swap(a.param1, b.param1);
   std::swap(a.param2, b.param2);
   std::swap(a.param3, b.param3);
   SwapArray(a.pair, b.pair);
   std::swap(a.image, b.image);
}

void SwapCloudV2(CloudV2Class &live, CloudV2Settings &saved)
{
   SwapArray(live.flags, saved.flags);
   SwapArray(live.flags2, saved.flags2);
   std::swap(live.scalars, saved.scalars);
   SwapArray(live.state, saved.state);
   std::swap(live.stateWord, saved.stateWord);
   SwapArray(live.tuning, saved.tuning);
   for(Int i = 0; i < 5; i++) std::swap(live.integers[i], saved.integers[i]); // the sixth stays live
   std::swap(live.stateAfter, saved.stateAfter);
   SwapArray(live.ones, saved.ones);
   SwapArray(live.pair, saved.pair);
   std::swap(live.image, saved.image);
}

} // namespace

// An exchange, not a copy: afterwards the saved copy holds what was live, so restoring twice with the
// flag set again in between gives the first values back.
void RestoreCloudSettings()
{
   CloudSavedCopy &s = CloudSaved;
   if(s.saved)
   {
      LayeredCloudsClass &l = LayeredClouds;
      std::swap(l.created, s.created);
      SwapArray(l.flags, s.layered.flags);
      std::swap(l.flag, s.layered.flag);
      std::swap(l.value, s.layered.value);
      std::swap(l.scaleY, s.layered.scaleY);
      WriteScaleY(l.scaleY);              // as saved: no clamp, no change test
      for(Int i = 4; --i >= 0;) SwapLayer(l.layers[i], s.layered.layers[i]);

      CloudVolumeDisplayClass &d = CloudVolumeDisplay;
      std::swap(d.flag, s.display.flag);
      std::swap(d.value, s.display.value);
      SwapArray(d.values, s.display.values);
      std::swap(d.colorA, s.display.colorA);
      std::swap(d.colorB, s.display.colorB);

      std::swap(CloudVolume.wanted, s.volume);
      SwapCloudV2(CloudV2, s.v2);
      s.saved = false;
   }
   s.restoreByte = 0;
   s.restoreWord = 0;
   CloudImages.stateWord = 0;
   s.v2.image.clear();
   for(CloudLayer &layer : s.layered.layers) layer.image.clear();
}

// --- the renderer's start-up and shut-down -----------------------------------------------------

void BuildCloudDome(MeshGeometry &dome)
{
   dome.createIcoDome(Ball{Vec(0, 0, 0), 1}).reverse();
   dome.optimizeFaces();
}

void SetupClouds(const MeshGeometry &dome)
{
   RestoreCloudSettings();
   LayeredClouds.created = true;
   const Flt scale = LayeredClouds.scaleY;
   LayeredClouds.scaleY = -1.0f;          // no clamped value equals it: the parameter is always written
   LayeredClouds.setScaleY(scale);
   LayeredClouds.dome->create(dome, 0);   // full-precision vertices, like the renderer's other shapes
}

void SetupClouds()
{
   MeshGeometry dome;
   BuildCloudDome(dome);
   SetupClouds(dome);
}

void ReleaseClouds()
{
   RestoreCloudSettings();
   for(Image &image : CloudImages.array) image.del();
   for(Image &image : CloudImages.single) image.del();
   LayeredClouds.dome->del();
   for(CloudLayer &layer : LayeredClouds.layers) layer.image.clear();
   CloudVolume.cancelJobs();
   CloudV2.reset();
}

} // namespace TG
