#pragma once
// Environment: a scene's surroundings (ambient light, four cloud layers, fog, the sky with its
// atmosphere, the sun and further lighting values), loaded from "ENV\0" files through the
// "Environment" cache. A new element holds the defaults; a damaged file gives them back whole.
// Lengths of the atmosphere are in kilometres, angles in radians.
#include "Graphics/Image/ImageCache.h"
#include "Misc/Matrix.h"
#include "Misc/Str.h"
#include "Misc/UID.h"

namespace TG {

struct File;

struct EnvironmentImageNames {             // how a file names its images, before they are looked up
   Str cloud[4], sky1, sky2, sun;          // relative to the environment file's folder
   UID sunId;                              // a version-1 sun names its image by id
};

struct Environment {
   struct Ambient {
      Byte on         = 1;
      Vec  colour     {0.366f, 0.366f, 0.366f};
      Vec  nightShade {0, 0, 0};
   };

   struct Clouds {
      struct Layer {
         Flt      scale    = 0;
         Vec2     velocity {0, 0};
         Vec4     colour   {1, 1, 1, 1};
         ImagePtr image;
      };
      Byte  on    = 1;
      Flt   value = 1.05f;
      Layer layers[4] = {{5.0f / 14, {0.01f, 0.01f}, {1, 1, 1, 1}, {}}, {5.0f / 12, {0.008f, 0.008f}, {1, 1, 1, 1}, {}},
                         {0.5f, {0.006f, 0.006f}, {1, 1, 1, 1}, {}}, {0.625f, {0.004f, 0.004f}, {1, 1, 1, 1}, {}}};
   };

   struct Fog {
      Byte on      = 0;
      Byte second  = 0;
      Flt  density = 0.02f;
      Vec  colour  {0.5f, 0.5f, 0.5f};
   };

   struct Atmosphere {                     // the Earth's published parameters by default
      Byte on                  = 1;
      Flt  planetRadius        = 6360;
      Flt  thickness           = 100;
      Flt  rayleighScaleHeight = 8;
      Flt  mieScattering       = 0.003996f;
      Flt  mieAbsorption       = 0.00044f;
      Flt  mieScaleHeight      = 1.2f;
      Flt  miePhaseAsymmetry   = 0.8f;
      Flt  ozoneCentre         = 25;       // height of the ozone layer's middle
      Flt  ozoneWidth          = 15;
      Flt  sunAngularRadius    = 0.00465f;
      Flt  value12             = 60;
      Vec  value13             {1, 1, 1};
      Flt  value14             = 0.001f;
      Flt  value15             = 0.2f;
      Flt  value16             = 0;
      Flt  value17             = 1;
      Vec  rayleighScattering  {0.005802f, 0.013558f, 0.0331f};
      Vec  ozoneAbsorption     {0.00065f, 0.001881f, 0.000085f};
      Vec  groundAlbedo        {0.3f, 0.3f, 0.3f};
      Vec  value21             {2, 2, 2};
      Vec  value22             {0, 1, 0};
      Vec  value23             {0, 0, 0};
      Int  sizes[2]            = {192, 108};
      Int  size25              = 16;
      Int  size26              = 32;
   };

   struct Sky {
      Byte       on           = 1;
      Byte       secondSwitch = 0;
      Flt        valueA       = 0.8f;
      Flt        valueB       = 1.0f;
      Flt        valueC       = 3.5f;
      Vec4       colour1      = DefaultColour1(); // sRGB
      Vec4       colour2      = DefaultColour2();
      ImagePtr   image1;
      Matrix3    orientation  {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      ImagePtr   image2;
      Atmosphere atmosphere;

      static Vec4 DefaultColour1();        // linear (0.093, 0.202, 0.374, 1) in sRGB
      static Vec4 DefaultColour2();        // linear (0.032, 0.113, 0.24, 1) in sRGB
   };

   struct Sun {
      Byte     on          = 1;
      Byte     second      = 128;
      Flt      values[3]   = {0.15f, 0.2f, 0.15f};
      Vec      direction   {-0.5f, 0.7071068f, -0.5f};
      Vec      colour      {0.95f, 0.95f, 0.95f};
      Vec      colour2     {0.12f, 0.12f, 0.12f};
      Vec4     imageColour {1, 1, 1, 1};
      ImagePtr image;
   };

   struct Extra {                          // limited on load: see Environment.cpp
      Byte bytes [8]  = {0, 1, 1, 1, 1, 1, 0, 0};
      Flt  floats[19] = {0, 0, 0.2f, 0.5f, 1, 0, 0, 0, 0.1f, 0, 2, 0.2f, 0, 0, 1, 1, 1, 1, 0};
   };

   Ambient ambient;
   Clouds  clouds;
   Fog     fog;
   Sky     sky;
   Sun     sun;
   Extra   extra;
   Byte   *data     = nullptr;             // owned heap block, freed with the element
   Int     dataSize = 0;                   // bytes

   Environment() = default;
  ~Environment() { del(); }
   Environment(const Environment &) = delete;
   Environment &operator=(const Environment &) = delete;

   void del  ();                           // the heap block freed, the seven image references dropped
   void reset();                           // every block back to its default, no image held
   Bool read (File &f, EnvironmentImageNames &names); // the values of a whole file, images only named; false at the first damage, the values then partly read
   Bool load (File &f, CChar *folder);     // read, then the images found under folder; any damage gives the defaults and false
   Bool load (const Str &name);            // the file from the paks or the disk, its images in its own folder

private:
   void takeValues(Environment &from);     // every block moved in: the new images are taken before the old ones go
};

extern Cache EnvironmentCache;             // "Environment", elements in block storage

void EnvironmentCreate(Ptr elm);           // the defaults
void EnvironmentDelete(Ptr elm);
Bool EnvironmentLoad  (Ptr elm, const Str &name);

} // namespace TG
