#pragma once
// The GPU features' per-object records: global containers whose element sizes and element
// callbacks are fixed at program start, the feature settings record the pipeline preparation
// reads, and the cloud module's auxiliary record. The features that fill them live elsewhere;
// this file fixes what a fresh element holds and what clearing releases.
#include "Graphics/Image/Image.h"
#include "Memory/Map.h"
#include "Memory/Memc.h"
#include "Memory/Memx.h"

namespace TG {

struct FeatureRecord {                     // the record list's element: 188 bytes
   UInt values[8] = {};
   Int  counts[2] = {1, 1};                // the two values that start at 1
   Byte rest[148] = {};
};
static_assert(sizeof(FeatureRecord) == 188);

struct FeatureSlotRecord {                 // the slot records' element: 80 bytes
   ULong first[2] = {};
   ULong handle   = ~0ULL;                 // all bits set: no object
   Int   index    = -1;
   Int   count    = 0;
   Int   other    = -1;
   Byte  zero[24] = {};
   Int   flags    = 0;
   UShort tag     = 0;
   ULong  last    = 0;
};

struct FeatureListRecordA {                // feature record lists 1 and 2: 40 bytes
   ULong  values[2] = {};
   Int    count     = 0;
   Byte   pad[16] = {};
   UShort weight    = 1;
   Byte   state     = 0;
   Byte   pad2 = 0;
};
struct FeatureListRecordB {                // feature record lists 3 and 4: 40 bytes
   ULong values[4] = {};
   Byte  state     = 0;
   Flt   distance  = -1.0f;
};
struct FeatureListRecordC { Byte bytes[16] = {}; }; // list 5
struct FeatureListRecordD { Byte bytes[20] = {}; }; // list 6
static_assert(sizeof(FeatureListRecordA) == 40 && sizeof(FeatureListRecordB) == 40 && sizeof(FeatureSlotRecord) == 80);

struct FeatureRecordLists {                // the eight lists and the state after them
   Memc<FeatureListRecordA> list1, list2;
   Memc<FeatureListRecordB> list3, list4;
   Memc<FeatureListRecordC> list5;
   Memc<FeatureListRecordD> list6;
   Memc<UInt>               list7, list8; // plain: no element callbacks
   Byte state[64] = {};
   Int  current   = -1;                    // -1: none
   Byte pending   = 0;
   UInt word      = 0;
};
extern Memc<FeatureRecord>     FeatureRecordList;
extern Memx<FeatureSlotRecord> FeatureSlotRecords; // blocks of 64
extern FeatureRecordLists      FeatureLists;

void ClearFeatureRecordLists();            // GPU-cull shut-down and environment release: the eight lists freed, their state reset

struct FeatureViewRecord {                 // lists A, C: a 64-bit value, then a byte 1 near the end
   ULong value = 0;
   Byte  pad[6] = {};
   Byte  on    = 1;
   Byte  pad2 = 0;
};
struct FeatureFlagRecord {                 // lists E, F: one flag byte near the end
   Byte pad[15] = {};
   Byte on = 1;
};
struct FeatureImageRef {                   // 104 bytes, the image pointer first
   const Image *image = nullptr;
   Byte rest[96] = {};
};
struct FeatureBlock48 { Byte bytes[48] = {}; };
struct FeatureGroupRecord {                // lists B, D: a header, four lists, a final byte
   Byte header[16] = {};
   Memc<FeatureBlock48> a, b, c;
   Memc<FeatureImageRef> images;
   Byte on = 1;
  ~FeatureGroupRecord();                   // the four lists freed, last first
};
struct FeatureBuffer { Ptr data = nullptr; Int count = 0; }; // a heap block and its element count
struct FeatureBufferRecord {               // list G
   ULong values[3] = {};
   Int   count     = 0;
   Byte  on        = 1;
   Flt   distance  = -1.0f;
   Byte  state     = 0;
   FeatureBuffer buffers[3];
   Byte  zero[32]  = {};
   FeatureBufferRecord() = default;
   FeatureBufferRecord(const FeatureBufferRecord &) = delete;
   FeatureBufferRecord &operator=(const FeatureBufferRecord &) = delete;
  ~FeatureBufferRecord();                  // the three buffers freed
};
struct FeatureMapEntry { Byte bytes[16] = {}; }; // with its 4-byte key: 20 bytes per element
Int CompareFeatureKey(const UInt &a, const UInt &b);
using FeatureMap = Map<UInt, FeatureMapEntry, CompareFeatureKey>;

struct RenderFeatureStateClass {
   Byte meshlets       = 0;                // flag 0: the meshlet setting
   Byte flag1 = 1, flag2 = 1, flag3 = 0;
   Byte meshletCull    = 1;                // flag 4
   Byte meshletShadows = 1;                // flag 5
   Byte flag6 = 1, flag7 = 0;
   Flt  scale = 1.0f, bias0 = 0.0f, bias1 = 0.0f, spread = 4.0f;
   Byte bytes[4] = {0, 1, 0, 0};
   Int  batch = 8, firstValue = 0, secondValue = 0, budget = 1024;
   Byte laterFlag0 = 0, laterFlag1 = 0;
   Byte visibilityRaster = 0;              // read by the pipeline preparation
   Byte softwareRaster   = 0;
   Flt  range = 16.0f, limit = -1.0f;
   alignas(4) Byte furtherOption = 1;      // only enters the preparation's signature
   Memc<FeatureViewRecord>  listA;
   Memc<FeatureGroupRecord> listB;
   Memc<FeatureViewRecord>  listC;
   Memc<FeatureGroupRecord> listD;
   Memc<FeatureFlagRecord>  listE, listF;
   FeatureMap mapA, mapB;
   Memc<FeatureBufferRecord> listG;

   RenderFeatureStateClass() = default;
  ~RenderFeatureStateClass();              // G, the maps, then F to A
};
extern RenderFeatureStateClass RenderFeatureState;

struct CloudAuxStateClass {                // the cloud module's auxiliary state; its image goes with the renderer
   Byte  enabled[5] = {1, 1, 1, 1, 1};
   Flt   coverage = 0.35f, density = 0.2f, blend = 0.72f;
   Int   size = 4096, sizeSlot = -1, detail = 2048, detailSlot = -1;
   Flt   heights[3] = {14.0f, 12.0f, 12.0f};
   Byte  modes[4] = {1, 0, 1, 1};
   Flt   shape[6] = {0.012f, 0.35f, 11.0f, 0.08f, 0.02f, 1.6f};
   Flt   tuning[6] = {0.1f, 0.2f, 0.5f, 1.0f, 2.0f, -1.0f};
   Memc<FeatureListRecordC> elementsA, elementsB;
   Image image;
   Int   slot = -1;
   UInt  random[2] = {0xa341316cu, 0xc8013ea4u};
   Ptr   gpuObjects[2] = {};               // GPU objects the cloud passes own; dropped, never destroyed here
   FeatureBuffer buffers[2];
   FeatureBuffer more[3];

   CloudAuxStateClass() = default;
  ~CloudAuxStateClass();
};
extern CloudAuxStateClass CloudAuxState;

} // namespace TG
