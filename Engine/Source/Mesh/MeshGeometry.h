#pragma once
// The editable CPU geometry of a mesh part: four element kinds (vertices, edges, triangles, quads), each
// with a count, and one array per component, present only while someone wants it. Arrays come from the
// engine allocator and hold exactly as many elements as their kind's count; a component is absent (null)
// whenever its count is 0. A freshly included array is undefined until its producer fills it.
//
// Bone values: a stored bone (VERTEX_BONES, the pairs given to SetBoneWeights, the byte bones of the GPU
// vertex formats) is the skeleton's bone index + 1, and 0 means no bone. Remap tables hold 0-based
// skeleton indices with 0xFFFF (-1 read as signed) for a missing bone; remapping turns b into
// remap[b - 1] + 1, so a missing bone becomes 0. Byte forms hold stored values up to 255 only.
//
// Faces: the normal of a face with corners P0, P1, P2 points along cross(P1 - P0, P2 - P0); a quad
// (a, b, c, d) splits into (a, b, d) and (d, b, c).
#include "Memory/MemPtr.h"
#include "Misc/Color.h"
#include "Misc/Shape.h"

namespace TG {

enum : ULong {                                      // component mask bits
   VERTEX_POSITION       = 0x1,
   VERTEX_NORMAL         = 0x2,
   VERTEX_TANGENT        = 0x4,
   VERTEX_BINORMAL       = 0x8,
   VERTEX_AUX_POSITION   = 0x10,                    // a second point per vertex, stored right after the position
   VERTEX_UV0            = 0x20,
   VERTEX_UV1            = 0x40,
   VERTEX_UV2            = 0x80,
   VERTEX_UV3            = 0x100,
   VERTEX_COLOR          = 0x200,
   VERTEX_MATERIAL_BLEND = 0x400,                   // 255 minus the four bytes' sum weighs a fifth, implicit material
   VERTEX_BONES          = 0x800,
   VERTEX_WEIGHTS        = 0x1000,                  // four bytes summing to 255
   VERTEX_SCALAR         = 0x2000,
   VERTEX_FLAGS          = 0x4000,
   VERTEX_REPRESENTATIVE = 0x8000,                  // the vertex standing for this one; its own index when it stands for itself

   EDGE_VERTICES         = 0x10000,
   EDGE_FACES            = 0x20000,                 // FaceRef on each side
   EDGE_NORMAL           = 0x40000,
   EDGE_FLAGS            = 0x80000,
   EDGE_TAG              = 0x100000,

   TRI_VERTICES          = 0x200000,
   TRI_FACES             = 0x400000,                // FaceRef across each side
   TRI_EDGES             = 0x800000,
   TRI_NORMAL            = 0x1000000,
   TRI_FLAGS             = 0x2000000,
   TRI_TAG               = 0x4000000,

   QUAD_VERTICES         = 0x8000000,
   QUAD_FACES            = 0x10000000,
   QUAD_EDGES            = 0x20000000,
   QUAD_NORMAL           = 0x40000000,
   QUAD_FLAGS            = 0x80000000,
   QUAD_TAG              = 0x100000000,

   VERTEX_ALL      = 0xFFFF,
   EDGE_ALL        = 0x1F0000,
   TRI_ALL         = 0x7E00000,
   QUAD_ALL        = 0x1F8000000,
   COMPONENTS_ALL  = 0x1FFFFFFFF,
   ADJACENCY_ALL   = 0x30C28000,                    // components holding indices of other elements besides vertex indices
   BASE_COMPONENTS = 0x8210001,                     // positions and the vertex indices of edges, triangles and quads
};

enum GEOM_KIND : Int { GEOM_VERTEX, GEOM_EDGE, GEOM_TRI, GEOM_QUAD, GEOM_KINDS };

struct VecB4  { Byte   c[4]; };                    // blend or skin weights
struct VecUS4 { UShort c[4]; };                    // bone values
struct VecI2  { Int    c[2]; };                    // edge ends, or the face on each side
struct VecI3  { Int    c[3]; };                    // triangle corners, or a value per side
struct VecI4  { Int    c[4]; };                    // quad corners, or a value per side

struct BoneWeight {                                // one influence given to SetBoneWeights
   UShort bone;                                    // stored value: skeleton index + 1
   Flt    weight;
};

struct GeomVertex {                                // every attribute of a vertex but its position
   Vec    auxPos;
   Vec    normal;
   Vec2   uv[4];
   Vec4   color;                                   // channels 0 to 1
   Flt    blend[5];                                // material blend weights, channel 4 the implicit material
   VecUS4 bones;
   VecB4  weights;
   Flt    scalar;
};

struct IndexGroups;
struct SimplifySettings;
struct EdgeChain;
struct PhysPart;
struct Mesh;
struct MeshRender;
struct VtxBuf;
struct IndBuf;

} // namespace TG

namespace physx { class PxConvexMesh; class PxTriangleMesh; }

namespace TG {

struct MeshGeometry {
   MeshGeometry();                                 // empty: every count 0, every array absent
   MeshGeometry(Int vertices, Int triangles, Int quads, ULong mask); // no edges
   explicit MeshGeometry(const MeshRender &render);  // read back from its buffers, every component they hold
  ~MeshGeometry();
   MeshGeometry(const MeshGeometry &) = delete;
   MeshGeometry &operator=(const MeshGeometry &) = delete;

   // counts and arrays
   Int   vtxs ()const { return _count[GEOM_VERTEX]; }
   Int   edges()const { return _count[GEOM_EDGE]; }
   Int   tris ()const { return _count[GEOM_TRI]; }
   Int   quads()const { return _count[GEOM_QUAD]; }
   ULong components()const;                        // bits of the present arrays

   Vec    *pos           ()const { return static_cast<Vec    *>(_array[0]); }
   Vec    *auxPos        ()const { return static_cast<Vec    *>(_array[1]); }
   Vec    *normal        ()const { return static_cast<Vec    *>(_array[2]); }
   Vec    *tangent       ()const { return static_cast<Vec    *>(_array[3]); }
   Vec    *binormal      ()const { return static_cast<Vec    *>(_array[4]); }
   Vec2   *uv            (Int set)const { return static_cast<Vec2 *>(_array[5 + set]); } // set 0 to 3
   Color  *color         ()const { return static_cast<Color  *>(_array[9]); }
   VecB4  *blend         ()const { return static_cast<VecB4  *>(_array[10]); }
   VecUS4 *bones         ()const { return static_cast<VecUS4 *>(_array[11]); }
   VecB4  *weights       ()const { return static_cast<VecB4  *>(_array[12]); }
   Flt    *scalar        ()const { return static_cast<Flt    *>(_array[13]); }
   Byte   *vtxFlags      ()const { return static_cast<Byte   *>(_array[14]); }
   Int    *representative()const { return static_cast<Int    *>(_array[15]); }
   VecI2  *edgeVtx       ()const { return static_cast<VecI2  *>(_array[16]); }
   VecI2  *edgeFace      ()const { return static_cast<VecI2  *>(_array[17]); }
   Vec    *edgeNormal    ()const { return static_cast<Vec    *>(_array[18]); }
   Byte   *edgeFlags     ()const { return static_cast<Byte   *>(_array[19]); }
   Int    *edgeTag       ()const { return static_cast<Int    *>(_array[20]); }
   VecI3  *triVtx        ()const { return static_cast<VecI3  *>(_array[21]); }
   VecI3  *triFace       ()const { return static_cast<VecI3  *>(_array[22]); }
   VecI3  *triEdge       ()const { return static_cast<VecI3  *>(_array[23]); }
   Vec    *triNormal     ()const { return static_cast<Vec    *>(_array[24]); }
   Byte   *triFlags      ()const { return static_cast<Byte   *>(_array[25]); }
   Int    *triTag        ()const { return static_cast<Int    *>(_array[26]); }
   VecI4  *quadVtx       ()const { return static_cast<VecI4  *>(_array[27]); }
   VecI4  *quadFace      ()const { return static_cast<VecI4  *>(_array[28]); }
   VecI4  *quadEdge      ()const { return static_cast<VecI4  *>(_array[29]); }
   Vec    *quadNormal    ()const { return static_cast<Vec    *>(_array[30]); }
   Byte   *quadFlags     ()const { return static_cast<Byte   *>(_array[31]); }
   Int    *quadTag       ()const { return static_cast<Int    *>(_array[32]); }

   // storage
   MeshGeometry &include(ULong mask);              // arrays for the named absent components, contents undefined
   MeshGeometry &exclude(ULong mask);              // frees them; a kind left without components gets count 0
   MeshGeometry &del    () { return exclude(COMPONENTS_ALL); }
   MeshGeometry &create (Int vertices, Int edges, Int triangles, Int quads, ULong mask); // includes mask | BASE_COMPONENTS
   MeshGeometry &copy   (const MeshGeometry &source, ULong mask); // keeps mask; positions and index arrays always, zeroed when missing
   MeshGeometry &join   (const MeshGeometry *const *list, Int count, ULong mask); // null entries skipped; adjacency never kept
   MeshGeometry &join   (const MeshGeometry *array, Int count);
   MeshGeometry &swap   (MeshGeometry &other);
   MeshGeometry &setVertex(const GeomVertex &vertex, Int index); // not the position; out-of-range index does nothing
   MeshGeometry &copyKeptVertices(const MeshGeometry &source, CMemPtr<Byte> keep); // into this geometry's sized arrays
   MeshGeometry &copyKeptEdges   (const MeshGeometry &source, CMemPtr<Byte> keep);

   // shading directions
   MeshGeometry &setFaceNormals();
   MeshGeometry &setNormals    ();                 // corner-angle weighted; groups of VERTEX_REPRESENTATIVE share one
   MeshGeometry &setTanBin     ();                 // from VERTEX_UV0; nothing without it

   // equal vertices and vertex tables
   MeshGeometry &setRepresentatives(ULong mask, Flt positionTolerance, Flt tangentCos, Bool uvWrap);
   void vertexNeighbours(IndexGroups &out)const;   // neighbours along edges, ordered by planar angle
   void vertexEdges     (IndexGroups &out, Bool sortByAngle)const;
   void vertexFaces     (IndexGroups &out)const;   // FaceRef lists, triangles first

   // connectivity
   MeshGeometry &buildEdges      ();               // one edge per vertex pair with its faces and normal, and the face adjacency
   MeshGeometry &setFaceAdjacency();               // TRI_FACES and QUAD_FACES; a side shared by several faces links the one met first turning around it
   MeshGeometry &optimizeFaces   ();               // triangles only, reordered for the vertex cache; vertices renumbered by first use

   // rewrites
   MeshGeometry &weldVertices         (ULong mask, Flt positionTolerance, Flt degenerateLimit); // limit < 0: degenerate faces stay
   MeshGeometry &keepVertices         (CMemPtr<Byte> keep); // non-zero keeps; faces need every corner kept
   MeshGeometry &removeDegenerateFaces(Flt limit);
   MeshGeometry &quadToTri            (Flt cosLimit); // above 1 splits every quad
   MeshGeometry &reverse              ();
   MeshGeometry &simplify             (const SimplifySettings &settings); // edge collapse; intensity 0 or less leaves it
   const MeshGeometry &copyVertex     (Int from, MeshGeometry &dest, Int to)const;
   MeshGeometry &remapBones           (CMemPtr<UShort> remap);

   // transforms and primitive shapes
   MeshGeometry &transform      (const Matrix &m);
   MeshGeometry &scaleMove      (const Vec &scale, const Vec &move);
   MeshGeometry &createPlane    (Int resX, Int resY);
   MeshGeometry &createBoxMatrix(const Matrix &m, Int resolution);
   MeshGeometry &createBox      (const Box &box, Int resolution);
   MeshGeometry &createBall     (const Ball &ball, ULong components, Int resolution);
   MeshGeometry &createIcoBall  (const Ball &ball, Int subdivisions);
   MeshGeometry &createIcoDome  (const Ball &ball);
   MeshGeometry &createCone     (const Cone &cone, Int resolution);

   // physical parts: positions and faces of the part's shape or physics mesh; empty for what has none
   MeshGeometry &createFromPhysPart    (const PhysPart &part);
   MeshGeometry &createFromConvex      (const physx::PxConvexMesh &convex);   // every hull polygon fanned from its first corner
   MeshGeometry &createFromTriangleMesh(const physx::PxTriangleMesh &mesh);

   // outlines: EDGE_FLAGS bit 1 walks an edge from its second vertex to its first, bit 2 the other way
   void          edgeChains          (MemPtr<EdgeChain> out)const; // replaces out's content
   MeshGeometry &triangulateEdgeLoops();        // the closed outlines, holes joined in, ear-clipped in x-y; replaces the faces
   MeshGeometry &edgesToRibbons      ();        // a band along the edges, VERTEX_SCALAR half-widths, in x-y; replaces everything

   // read back from GPU buffers (a lock for reading, which may download a device-local buffer: the
   // caller holds what buffer access needs). Every stored form decodes to floats; a failed lock gives false.
   Bool          readVertexBuffer  (const VtxBuf &vb, ULong components, Byte compression, ULong mask); // the vertices only, mask & components of them
   Bool          readIndexBuffer   (const IndBuf &ib); // the faces only: triangles of 3 indices, trailing ones ignored
   MeshGeometry &createFromRender  (const MeshRender &render, ULong mask); // vertices, then triangles when the vertices read
   MeshGeometry &createFromMesh    (const Mesh &mesh, ULong mask); // level 0 without MESH_PART_NO_JOIN parts, joined last part first
   MeshGeometry &createFromAllParts(const Mesh &mesh, ULong mask); // every part of level 0 in order; CPU geometry wins over read-back

   // a cooked physics mesh stream (triangle mesh or convex hull) back into positions and
   // triangles; false when it is not one of the readable forms, the geometry then partly filled
   Bool readPhysCooked(File &f);

   // the geometry section of mesh files (versions 0 to 5, written as 5) and the standalone "MSHB" record
   Bool load    (File &f);                         // false leaves the geometry empty
   Bool save    (File &f)const;                    // the File's ok flag
   void saveFile(File &f)const;                    // "MSHB" and a section
   Bool loadFile(File &f);                         // "MSHB", or every part of a "MESH" body joined; else empty and false

   Ptr array(Int component)const { return _array[component]; } // by storage order, 0 to 32

private:
   Int _count[GEOM_KINDS];
   Ptr _array[33];

   void zeroArrays(ULong mask);                    // zero bytes into the named present arrays
   void takeKind  (GEOM_KIND kind, MeshGeometry &from); // from's arrays and count of that kind replace ours
   Int  copyKept  (GEOM_KIND kind, const MeshGeometry &source, const Byte *keep, Int keepCount); // into the first slots
   // The kept elements of every kind (keep per kind, null keeps all), vertex indices renumbered by table.
   void keepFrom  (const MeshGeometry &source, const Byte *const (&keep)[GEOM_KINDS], CMemPtr<Int> table);
   void renumberByFirstUse();                      // vertices numbered in the order the triangles, then the quads, first use them
};

// Packed index arrays: a width byte (8, 16, 24 or 32 bits), then each index's low bytes. The writer's
// width holds the limit (vertex arrays: the vertex count; adjacency, which may hold -1: none, below 1).
Bool LoadIndexes(File &f, Int *dest, Long count); // any other width, or a short read, false
Bool SaveIndexes(File &f, const Int *src, Long count, Long limit);

void RemapIndices(VecI2 *indices, Int count, CMemPtr<Int> table); // i becomes table[i], -1 when outside the table
void RemapIndices(VecI3 *indices, Int count, CMemPtr<Int> table);
void RemapIndices(VecI4 *indices, Int count, CMemPtr<Int> table);

void  SetBoneWeights      (CMemPtr<BoneWeight> list, VecUS4 &bones, VecB4 &weights); // four largest influences, weights summing to 255
void  SortBoneWeights     (VecUS4 &bones, VecB4 &weights); // repeated bones merged, heaviest first
VecB4 QuantizeBlendWeights(const Flt (&weights)[5]);       // non-negative weights to four bytes; the fifth is the rest
VecB4 QuantizeBlendWeights(const Int (&weights)[5]);
void  RemapBoneBytes      (Byte (&bones)[4], CMemPtr<UShort> remap, Byte *weights); // weights may be null

} // namespace TG
