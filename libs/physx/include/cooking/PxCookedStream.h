#pragma once
// The one reader of cooked mesh streams: the header and the vertex and index arrays of the
// triangle-mesh ("MESH" 1, 9, 12, 15) and convex ("CVXM" 3, 13 with hull versions 6 to 9)
// layouts; the rest of a stream is not read. Mesh creation and the engine's conversion of old
// streams both read through it.
//
// Every count is checked against the bytes the source has left before anything is sized, and
// every index against the vertex count, so a stream cannot make the sink allocate more than the
// stream could describe.
#include "foundation/PxVec3.h"

namespace physx {

class PxCookedSource {
public:
   virtual PxU32 read(void *dest, PxU32 count) = 0;     // the bytes copied; fewer at the end
   virtual PxU64 left()const = 0;                       // bytes still to read
   // count positions (or three 32-bit indices each) of 12 bytes; false on a short read
   virtual bool  readVecs(void *dest, PxU32 count) { return read(dest, count * 12) == count * 12; }
   virtual ~PxCookedSource() {}
};

struct PxCookedPolygon {                                // one hull polygon as the stream holds it
   PxReal plane[4];
   PxU16  indexBase;
   PxU8   nbVerts;
};

class PxCookedSink {
public:
   // Room for count positions (count x 12 bytes) or count triangles (three PxU32 each); null
   // refuses the stream. Asked once each, vertices first.
   virtual PxVec3 *vertices (PxU32 count) = 0;
   virtual PxU32  *triangles(PxU32 count) = 0;
   // A convex stream's polygons and index bytes, before its triangles are asked for; false refuses.
   virtual bool    hull     (const PxCookedPolygon *, PxU32, const PxU8 *, PxU32) { return true; }
   virtual ~PxCookedSink() {}
};

enum class PxCookedKind { eNONE, eTRIANGLE_MESH, eCONVEX_MESH };

// The kind read, or eNONE when the stream is not one of the forms (the sink may hold a part).
PxCookedKind PxReadCookedStream(PxCookedSource &source, PxCookedSink &sink);

// A source over a block of memory.
class PxCookedMemory : public PxCookedSource {
public:
   PxCookedMemory(const void *data, PxU64 size) : mData(static_cast<const PxU8 *>(data)), mSize(size) {}
   PxU32 read(void *dest, PxU32 count) override;
   PxU64 left()const override { return mSize - mPos; }

private:
   const PxU8 *mData;
   PxU64       mSize, mPos = 0;
};

} // namespace physx
