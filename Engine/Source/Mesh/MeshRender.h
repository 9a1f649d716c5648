#pragma once
// MeshRender: the GPU form of one mesh part, a vertex buffer laid out by the part's components and
// compression byte (Graphics/Gpu/MeshVtxLayout.h) and an index buffer of triangles, with the shared
// vertex input layout of that key and the meshlet payload that mesh files may carry. No lock of its
// own: one thread builds, changes and releases it at a time.
#include "Graphics/Gpu/MeshVtxLayout.h"
#include "Graphics/Gpu/VertexBuffer.h"
#include "Memory/MemPtr.h"
#include "Memory/Mems.h"
#include "Misc/Shape.h"
#include "Misc/Str.h"

#include <atomic>

struct meshopt_Bounds;

namespace TG {

struct File;
struct MeshGeometry;
struct VtxFormat;

struct Meshlet {                                   // 80 bytes, the file's layout
   UInt   vertexOffset, triangleOffset;
   UShort vertexCount, triangleCount;
   Vec    center;
   Flt    radius;
   SByte  cone[4];
   Vec    lodCenter;
   Flt    lodRadius, lodError;
   Vec    parentCenter;
   Flt    parentRadius, parentError;
   UShort lodBone, parentBone, extraBone, unused;
};

struct MeshletGroup {                              // 32 bytes
   Vec    center;
   Flt    radius, error;
   UInt   firstMember;
   UShort memberCount, bone, level, unused;
};

struct MeshletLodKey {                             // 28 bytes; ordered by level, error, centre x, y, z, bone
   UInt level, bone;
   Flt  cx, cy, cz, error;
   Flt  radius;                                    // the value, not part of the key
};

struct LegacyBoneRange {                           // old files: byte bones of a run of vertices through a table
   Byte table[256];
   Int  vtxs;
};

struct MeshRender {
   VtxBuf vb;
   IndBuf ib;
   Byte   compression = 0;                         // COMPRESS_* as stored
   Int    triCount = 0;                            // triangles drawn
   ULong  components = 0;                          // vertex components of the layout
   Byte   lodLevels = 0, skinned = 0;              // of the meshlet payload
   ULong  generation = 1;                          // of the meshlet payload; raised on every change, never 0
   ULong  validatedGeneration = 0;                 // last checked, 0 for never
   Byte   meshletsValid = 0;
   UInt   boneCount = 0;                           // highest bone the skinned meshlets index, + 1
   ULong  vbId = 0, ibId = 0;                      // snapshot of the GPU buffers' identities and tags, 0 for none
   UInt   vbTag = 0, ibTag = 0;

   Mems<Meshlet>      meshlets;
   Mems<UInt>         meshletVertices;
   Mems<Byte>         meshletTriangles;
   Mems<UShort>       meshletBones;
   Mems<MeshletGroup> lodGroups;
   Mems<UInt>         groupMembers;
   Vec4               quantMin, quantStep, uvQuant; // unset until a payload loads
   Mems<UInt>         qVerts, skinVerts;
   // The streaming hierarchy: nodes over clusters, each cluster up to 64 meshlets. The mesh files
   // carry none; the meshlet streamer reads it.
   struct StreamNode { Int firstClusterRef = 0; UShort clusterCount = 0; Short alwaysResident = 0; };
   Mems<StreamNode>   streamNodes;
   Int                streamNodeCount = 0;
   Mems<UShort>       clusterMeshletCounts;      // by cluster id
   Mems<Int>          clusterRefs;               // cluster ids, StreamNode::firstClusterRef onwards
   Str                sourceName;
   Long               qVertsFilePos = 0, skinVertsFilePos = 0;

   const VtxFormat   *vtxFormat = nullptr;         // shared, owned by the process-wide layouts

   MeshRender() = default;
  ~MeshRender() { del(); }
   MeshRender(const MeshRender &) = delete;
   MeshRender &operator=(const MeshRender &) = delete;

   Bool create      (const MeshGeometry &geometry, Byte compression); // 0x21 and 0x18 choose the forms from the data; false releases the render
   void del         ();                            // everything released; generation raised
   Bool setVtxFormat();                            // the shared layout of (components, compression); true and nothing without a device
   Int  vtxOffset   (ULong component)const;        // byte offset of its field, -1 when absent
   Bool getBox      (Box &box)const;               // of every position; a zero box and false without positions or a lock
   Bool getPositions(MemPtr<Vec> out)const;        // decoded, in vertex order; sized to the vertices first
   void scaleMove   (const Vec &scale, const Vec &move); // positions that leave their stored form are re-packed in one that holds them
   void snapshotBuffers();
   void delMeshlets ();                            // the payload dropped, generation raised
   void remapBones  (CMemPtr<UShort> remap);       // byte bones through the remap, weights merged and sorted

   Bool load(File &f);                             // one section of any version 0 to 13; false leaves the render empty
   Bool save(File &f)const;                        // the newest version; false when a buffer cannot be read
   Bool validateMeshlets();                        // the payload against the buffers, once per generation
   static void reportMeshletMismatch(Int meshlet, const char *check);
   void fixLegacyVertices(Bool signedFix, Int state, Bool remap, const LegacyBoneRange *ranges, Int rangeCount);
   void fixLegacyColours (Bool swap);

   Bool hasMeshlets()const { return meshlets.elms() > 0; }

private:
   void releaseMeshletEntry();                     // this render's meshlet registry entry and buffers
   void dropPayload();
   Bool repack(const Byte *vertices, const Vec *points, Byte newCompression); // a new vertex buffer: the old fields, the moved points (two a vertex) in the new form
};

// The compression byte create stores: 0x21 and 0x18 resolved from the geometry's positions and texture set 0.
Byte ResolveCompression(const MeshGeometry &geometry, Byte compression);
struct PositionRange {                             // the compact position form that holds every point added
   Bool large = false;                             // a coordinate of 256 or more: floats
   Bool unit  = true;                              // every coordinate below 1 + 2^-10 in size: signed 16-bit

   void add (const Vec &p);
   Byte form()const;                               // COMPRESS_POS_SNORM16, COMPRESS_POS_HALF or 0 for floats
};
// Every vertex of the geometry in the layout of (components, compression): VtxSize bytes each.
void PackVertices(const MeshGeometry &geometry, ULong components, Byte compression, Byte *dest);
// Triangles, then each quad (a, b, c, d) as (a, b, d) and (d, b, c); 2 or 4 bytes per index.
void PackIndices(const MeshGeometry &geometry, Bool bit16, Byte *dest);

Vec  DecodePosition(const Byte *field, VTX_FORM form);
void EncodePosition(Byte *field, VTX_FORM form, const Vec &p);

// The component bits an old 32-bit component word stands for (old render and geometry sections).
ULong LegacyComponents(UInt word);
// The mesh file this thread is loading, set by the mesh loader around each load by name; empty otherwise.
Str  &ThreadMeshFileName();
// The standalone record: "MSHR", then one section.
Bool SaveMeshRenderRecord(const MeshRender &render, File &f);
Bool LoadMeshRenderRecord(MeshRender &render, File &f);

// Lines logged so far, each limited to its first 8: rejected payloads, and bounds that did not match.
extern std::atomic<Int> MeshletRejectReports, MeshletMismatchReports;
// What validation recomputes the bounds with; tests may count the calls.
using MeshletBoundsFunc = meshopt_Bounds (*)(const unsigned *vertices, const unsigned char *triangles, size_t triangleCount,
                                              const float *positions, size_t vertexCount, size_t stride);
extern MeshletBoundsFunc MeshletBounds;

} // namespace TG
