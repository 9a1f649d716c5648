#pragma once
// A synthetic "Main" shader file: every constant and buffer the main shader set requires, in one
// constant buffer of 64-byte slots (arrays as the engine's shaders declare them), the renderer's
// default buffers at the sizes the display checks, and no technique. A test leaves names out to see the link end on them. The fur inputs the renderer's
// start-up requires ("FurFrac", the images "FurLight" and "FurCol") are there too.
#include "Engine/Graphics/Shader/ShaderFileFixture.h"

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace TG::Fixture {

inline const std::vector<std::string> &MainRequiredConstants()
{
   static const std::vector<std::string> names = {
      "MultiMaterial0", "MultiMaterial1", "MultiMaterial2", "MultiMaterial3", "MultiMaterial4", "ImgSize", "ImgClamp", "ImgClampI",
      "RTSize", "Coords", "Viewport", "AspectRatio", "DepthWeightScale", "ViewMatrix", "ViewMatrixPrev", "CamMatrix",
      "CamMatrixPrev", "ProjMatrix", "ProjMatrixPrev", "ViewToViewPrev", "FurVel", "ClipPlane", "Fader", "Highlight", "Material",
      "LightDir", "LightPoint", "LightPointEx", "LightLinear", "LightCone", "Value", "BehindBias", "VtxUVScale", "VtxSkinning",
      "LightMapScale", "GrassRangeMulAdd", "GrassFocus", "BendFactor", "BendFactorPrev", "GrassWind", "GrassWindPrev", "BlendClass",
      "EnvColor", "EnvColorAdd", "EnvMipMaps", "EnvMatrix", "FirstPass", "NoiseOffset", "NightShadeColor", "AmbientColor",
      "AmbientNSColor", "AmbientContrast2", "AmbientMin", "AmbientRangeScaled", "AmbientRangeInvSqr2", "HdrBrightness", "HdrExp",
      "HdrIntensity", "HdrMaxDark", "HdrMaxBright", "HdrWeight", "TesselationDensity", "ViewportFade", "DepthMips",
      "Easu", "Rcas", "FontColor", "FontLum", "FontShadow", "FontShade", "FontDepth",
      "Contrast", "Saturation", "FilmGrain", "BloomParams", "BloomExp",
      "Sun", "SkyDnsExp", "SkyHorExp", "SkyBoxBlend", "SkyHorCol", "SkySkyCol", "SkyOrn", "SkyFracMulAdd", "SkyDnsMulAdd",
      "SkySunHighlight", "SkySunPos",
      "AtmospherePos", "AtmosphereViewRange", "AtmosphereLightPos", "AtmospherePlanetRadius", "AtmosphereRayleighScattering",
      "AtmosphereRadius", "AtmosphereAltScaleRay", "AtmosphereAltScaleMie", "AtmosphereMieExtinction", "AtmosphereLightScale",
      "AtmosphereFogReduce", "AtmosphereFogReduceDist", "AtmosphereDarken",
      "ShdJitter", "ShdRange", "ShdRangeMulAdd", "ShdGeom", "ShdCloud", "ShdOpacity", "ShdMatrix",
      "ParticleFrames", "FogColor", "FogDensity", "FogStart", "FogEnd", "LocalFogColor", "LocalFogDensity", "LocalFogInside",
      "OverlayParams"};
   return names;
}

struct MainShaderFile {
   std::set<std::string> omit;             // constants left out
   std::set<std::string> omitBuffers;      // of "ObjMatrix", "ObjMatrixPrev", "FurVel"
   std::vector<std::string> techniques;    // names only: no stage, so none validates

   ShaderFileSpec spec()const
   {
      ShaderFileSpec s;
      ShaderFileSpec::Buffer main{"MainFixture", 0, 255, {}};
      std::int32_t offset = 0;
      const auto add = [&](const std::string &name, std::uint32_t elements, std::uint16_t stride, std::int32_t size) {
         if(omit.count(name)) return;
         ShaderFileSpec::Constant c;
         c.name = name;
         c.elements = elements;
         c.cpuSize = elements > 1 ? elements * std::uint32_t(size) : std::uint32_t(size);
         c.gpuSize = elements > 1 ? (elements - 1) * stride + std::uint32_t(size) : std::uint32_t(size);
         c.gpuStride = elements > 1 ? stride : 0;
         c.cpuStride = elements > 1 ? std::uint16_t(size) : 0;
         c.translation = {{0, offset, size}};
         main.constants.push_back(c);
         offset += std::int32_t(c.gpuSize + 63) / 64 * 64;
      };
      // The view matrices and fur velocities at the sizes the display checks at creation.
      const std::set<std::string> sized = {"ViewMatrix", "ViewMatrixPrev", "FurVel"};
      for(const std::string &name : MainRequiredConstants()) if(!sized.count(name)) add(name, 0, 0, 64);
      add("ViewMatrix", 256, 48, 48);
      add("ViewMatrixPrev", 256, 48, 48);
      add("FurVel", 256, 16, 12);
      add("Color", 2, 16, 16);
      add("ShdStep", 6, 16, 4);
      add("ShdMatrix4", 6, 64, 64);
      add("FurFrac", 0, 0, 64);
      main.size = std::uint32_t(offset);
      s.buffers.push_back(main);
      const std::pair<const char *, std::uint32_t> shared[] = {{"ObjMatrix", 12288}, {"ObjMatrixPrev", 12288}, {"FurVel", 4096}};
      for(const auto &[buffer, bytes] : shared)
         if(!omitBuffers.count(buffer)) s.buffers.push_back({buffer, bytes, 255, {}});
      for(const char *buffer : {"Frame", "Camera", "Mesh", "Material", "Viewport", "Color"}) s.buffers.push_back({buffer, 16, 255, {}});
      for(const char *image : {"FurLight", "FurCol"})
         if(!omit.count(image)) s.images.push_back(image);
      for(const std::string &t : techniques) s.techniques.push_back({t, {}, {}, {}});
      return s;
   }
   void write(const std::filesystem::path &path)const
   {
      std::filesystem::create_directories(path.parent_path());
      spec().write(path.string());
   }
};

} // namespace TG::Fixture
