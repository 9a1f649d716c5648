/*
 * Fills the global ProcGen description with small worlds whose heights, rivers, roads and lakes
 * are easy to predict. The helpers build a map or network in the fixture's own members and then
 * point ProcGen at it, while lakes are appended to ProcGen's own list. A test calls the helpers it
 * needs before its lookups. Tear-down detaches the pointers and empties the lists, so no test sees
 * another's world.
 */
#pragma once
// A world description the tests fill as an application would, emptied again at tear-down.
#include "Game/ProcGenTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace TG::WorldFixture {

struct World : testing::Test {
   WorldMap     map;
   RiverNetwork riverNet;
   RoadNetwork  roadNet;

   void TearDown() override
   {
      // The map and both networks are members of the fixture and end with it, so ProcGen must not
      // keep pointing at them into the next test.
      ProcGen::worldMap = nullptr;
      ProcGen::rivers   = nullptr;
      ProcGen::roads    = nullptr;
      ProcGen::roadWidthScale = 0;
      ProcGen::lakes.del();
      ProcGen::stamps.del();
      for(Int b = 0; b < BIOMES; b++) {
         ProcGen::biomeDetails[b] = BiomeDetail();
         ProcGen::biomeScatter[b].del();
      }
      ProcGen::useBiomeDetail = ProcGen::useBiomeMaterials = ProcGen::useBiomeScatter = false;
   }

   // A size x size world whose base heights are one value everywhere (2 x 2 pixels) and whose
   // biome image is one byte everywhere.
   void flatMap(Dbl size, Flt height, Flt sea, Flt detail = 0, Int biome = -1)
   {
      // Four equal samples are enough, as blending equal heights gives the same height at any
      // position.
      map.heights.mustCreateMemory(2, 2, IMAGE_F32);
      for(Int y = 0; y < 2; y++)
         for(Int x = 0; x < 2; x++) reinterpret_cast<Flt *>(map.heights.lockData + y * map.heights.pitch)[x] = height;
      map.size = size;
      map.seaLevel = sea;
      map.detailAmplitude = detail;
      // A negative biome leaves hasBiomes as it was, which is how a test gets a world map without
      // biomes.
      if(biome >= 0) {
         map.biomes.mustCreateMemory(2, 2, IMAGE_I8);
         for(Int y = 0; y < 2; y++)
            for(Int x = 0; x < 2; x++) map.biomes.lockData[y * map.biomes.pitch + x] = Byte(biome);
         map.hasBiomes = true;
      }
      ProcGen::worldMap = &map;
   }

   // Every segment in every cell of a one-cell grid covering [-1000, 1000)^2, in list form.
   void riverGrid(const std::vector<RiverSegment> &segments, Flt bank)
   {
      riverNet.cellSize = 2000;
      // Cells -1 and 0 on each axis, 2000 units wide, make four cells that span -2000 to 2000 and
      // meet at the origin. The lists are appended to without being emptied, so a test should call
      // this once.
      riverNet.ox = riverNet.oz = -1;
      riverNet.w = riverNet.h = 2;
      for(const RiverSegment &s : segments) {
         riverNet.segments.add(s);
         riverNet.bankWidths.add(bank);
         // The bounds must take in the wider end and its bank, or a point on the bank would miss
         // the segment. Widths 3 and 5 with a bank of 6 give a margin of 11.
         const Flt r = std::max(s.width0, s.width1) + bank;
         riverNet.boundsMin.add(Vec2(std::min(s.x0, s.x1) - r, std::min(s.z0, s.z1) - r));
         riverNet.boundsMax.add(Vec2(std::max(s.x0, s.x1) + r, std::max(s.z0, s.z1) + r));
      }
      for(Int c = 0; c < 4; c++) {
         Memc<Int> &list = riverNet.cellLists.New();
         for(Int i = 0; i < riverNet.segments.elms(); i++) list.add(i);
      }
      ProcGen::rivers = &riverNet;
   }

   // Builds the dense form: one shared index array with a start offset per cell. Three segments
   // give the offsets 0, 3, 6, 9 and, as the closing one, 12.
   void roadGrid(const std::vector<RoadSegment> &segments, Flt widthScale)
   {
      roadNet.cellSize = 2000;
      roadNet.ox = roadNet.oz = -1;
      roadNet.w = roadNet.h = 2;
      for(const RoadSegment &s : segments) roadNet.segments.add(s);
      for(Int c = 0; c < 4; c++) {
         roadNet.offsets.add(roadNet.indices.elms());
         for(Int i = 0; i < roadNet.segments.elms(); i++) roadNet.indices.add(i);
      }
      roadNet.offsets.add(roadNet.indices.elms());
      ProcGen::roads = &roadNet;
      ProcGen::roadWidthScale = widthScale;
   }
};

// The outline must have at least one point, because its first point seeds the bounds. Seeding from
// a point instead of zero keeps the origin out of the bounds of a lake that lies elsewhere. The y
// of an outline point is the world's z.
inline LakePolygon &AddLake(std::initializer_list<Vec2> outline, Flt level, Flt depth = 0, Flt shore = 1) // appended to the lakes
{
   LakePolygon &lake = ProcGen::lakes.New();
   lake.boundsMin = lake.boundsMax = *outline.begin();
   for(const Vec2 &p : outline) {
      lake.points.add(p);
      lake.boundsMin = Vec2(std::min(lake.boundsMin.x, p.x), std::min(lake.boundsMin.y, p.y));
      lake.boundsMax = Vec2(std::max(lake.boundsMax.x, p.x), std::max(lake.boundsMax.y, p.y));
   }
   lake.level = level;
   lake.depth = depth;
   lake.shoreWidth = shore;
   return lake;
}

} // namespace TG::WorldFixture
