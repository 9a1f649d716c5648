#pragma once
// Triangle reduction by edge collapse, cheapest first. The cost of a collapse is the quadric error of the
// target (squared distance to the input faces' planes, weighted by area) over the two vertices' area sum,
// plus optional weighted attribute errors. Borders and texture seams get extra constraint planes; every
// corner attribute is carried across a collapse by interpolation. Single-threaded on the caller's thread;
// only the cancel flag may be written from elsewhere.
#include "Mesh/MeshGeometry.h"
#include "Memory/Memc.h"
#include "Memory/Mems.h"

#include <atomic>

namespace TG {

struct MeshPart;

struct SimplifySettings {
   Bool  lockBorders           = false;            // border vertices stay; two border vertices never join
   Bool  splitNormalsAtUvSeams = false;            // normals shared only where the first texture coordinates are continuous
   Flt   intensity             = 0.5f;             // fraction of all faces to remove; 0 or less does nothing
   Flt   maxError              = 1.0f;             // largest accepted cost is its square
   Flt   maxUvError            = 1.0f;             // 0..1
   Flt   maxColorError         = 0.02f;            // 0..1, per channel
   Flt   maxBlendError         = 0.02f;            // 0..1, per channel
   Flt   maxSkinError          = 1.0f;             // 0..1 of the skin distance 0..510
   Flt   maxNormalAngle        = 3.14159265f;      // radians, old corner normal to its new interpolated one
   Flt   maxFaceTurn           = 1.57079633f;      // radians a remaining face's normal may turn
   Flt   normalShareAngle      = 3.14159265f;      // radians; faces differing more keep their own new normal
   Flt   uvErrorWeight         = 0;
   Flt   normalErrorWeight     = 0;
   Flt   skinErrorWeight       = 0;
   Flt   borderWeight          = 1.0f;
   Flt   seamWeight            = 1.0f;
   Flt   weldTolerance         = 1.0f / 32768;     // joining input vertices and the final weld
   const std::atomic<Bool> *cancel = nullptr;      // set from any thread: the work stops at the next check

   Bool cancelled()const { return cancel && cancel->load(std::memory_order_relaxed); }
};

struct MeshSimplify {
   MeshSimplify(const SimplifySettings &settings, CMemPtr<Flt> partWeights = CMemPtr<Flt>(nullptr, 0)); // no entry: weight 1
  ~MeshSimplify();
   MeshSimplify(const MeshSimplify &) = delete;
   MeshSimplify &operator=(const MeshSimplify &) = delete;

   void addPart(const MeshGeometry &geometry, Int partIndex, const MeshPart *part); // triangles and quads; part may be null
   void run    ();
   void store  (Mems<MeshPart> &parts, const Mems<MeshPart> *sourceParts); // simplified parts rebuilt; skipped ones untouched

   // The alive faces, all parts, rebuilt into one geometry (the single-geometry form).
   void storeAll(MeshGeometry &out, Bool tanBin);

   struct InputVertex { Vec pos; Int rep, vtx; Vec2 uv; Int group; };
   struct Vertex      { Vec pos; Int first, count; Byte flags; };  // what a ring reads of its vertices: many to a cache line
   struct Quadric     { Dbl q[10]; Dbl w; };                         // per vertex, read only where an edge is costed
   struct Face        { Int v[3], e[3]; Flt w; Vec n; Int source, group; }; // what a run reads of a face, 48 bytes; alive in _faceAlive
   struct FaceCold    { Vec tan, bin; Flt areaW; };                 // set-up only: the texture-space directions and the area
   struct FaceSource  { ULong comps; Flt partW; Int part; };        // per added part: what its faces share
   struct Edge        { Int v[2], faces; Flt cost; Vec target; UInt seq, visit; Bool alive; };
   struct Group       { const void *materials[5]; ULong key, comps; };

private:
   SimplifySettings _s;
   CMemPtr<Flt>     _partWeights;
   Flt   _uvLimit2, _colorLimit, _blendLimit, _normalCos, _faceTurn, _shareTurn, _uvW, _normalW, _skinW, _borderW, _seamW;
   Int   _skinLimit;
   ULong _limitMask, _costMask, _attrMask = 0, _partComps = 0;
   Int   _total = 0, _pool = 0;
   Box   _box;
   Bool  _hasBox = false;
   UInt  _seq = 0, _visit = 0;

   Memc<InputVertex> _input;
   Memc<Vertex>      _vtx;
   Memc<Quadric>     _quad;                        // beside _vtx, same numbering
   Memc<Face>        _face;
   Memc<FaceCold>    _faceCold;                    // beside _face, same numbering; freed when the set-up is done
   Memc<FaceSource>  _faceSource;                  // Face::source indexes it
   Memc<Byte>        _cornerBytes;                 // face * 3 + corner number: only the components the parts have
   Int               _cornerCount = 0;             // records in _cornerBytes
   struct CornerField { Int at, size, kind; };     // a field's byte offset in GeomVertex, its size and its place in the kinds
   CornerField       _cornerFields[12];
   Int               _cornerFieldCount = 0, _cornerStride = 0;
   Int               _cornerWordAt[32];            // per 4-byte word of a packed record its byte offset in GeomVertex:
   Int               _cornerWords = 0;             // every field is whole words, so a record moves word by word
   Int               _kindAt[10], _kindWords[10];  // per shared attribute kind its first word in a record and its count, 0 when absent
   Int               _bonesAt = -1, _weightsAt = -1; // the skin's words, -1 when absent
   struct FloatKind  { ULong comps; Int at, words; };
   FloatKind         _floatKind[10];               // the stored kinds that interpolate, in their order
   Int               _floatKinds = 0;
   ULong             _floatComps = 0;              // the stored kinds that interpolate
   Bool              _floatWhole = true;           // every stored word is one of them: no skin stored
   Memc<Int>         _corner;                      // face * 3 + corner number, one range per vertex
   Memc<Byte>        _faceAlive;                   // the faces' alive flags during the run, dense: a vertex's range
                                                   // holds dead faces' corners, which are then never fetched
   Memc<Edge>        _edge;
   Memc<Group>       _group;
   Memc<ULong>       _heapKey;                     // the queue, an 8-ary heap of the live edges from _heapAt on: each
   Memc<Int>         _heapEdge;                    // node's key (cost, then the later insertion first) and edge; the
   Int               _heapAt = 0, _heapCount = 0;  // keys of a node's children fill one cache line
   Int               _next = -1;                   // the edge guessed to collapse next, fetched ahead
   Memc<Int>         _heapPos;                     // per edge its place in the queue, -1 when out: apart from the
                                                   // edges, so that the sifts touch a small array only
   Memc<Int>         _simplifiedParts;
   Int               _liveCorners = 0;             // part indices whose faces entered the pool

   Flt  partWeight(Int part)const;
   void setUp();
   void buildEdges();
   struct EdgeSeed;
   void constrainEdges(const EdgeSeed *seeds);     // per edge
   void faceShape(Int face, FaceCold *cold);       // normal and weight from the positions; with cold also its area and directions
   ULong comps(const Face &f)const { return _faceSource.data()[f.source].comps; }
   Flt   partW(const Face &f)const { return _faceSource.data()[f.source].partW; }
   void makeQueue();                               // every edge costed and queued
   ULong       *heapKey ()      { return _heapKey.data() + _heapAt; }
   Int         *heapEdge()      { return _heapEdge.data() + _heapAt; }
   const ULong *heapKey ()const { return _heapKey.data() + _heapAt; }
   const Int   *heapEdge()const { return _heapEdge.data() + _heapAt; }
   void push(Int e);
   void kill(Int e);                               // dead, and out of the queue
   void siftUp(Int i);
   void siftDown(Int i);
   Int  first();                                   // the cheapest queued edge, -1 when none
   void prefetchNext(Int stage);                   // the likely next collapse's records fetched ahead
   void evaluate(Int e);
   Bool collapse(Int e, Bool apply);               // false: refused, the edge's cost raised
   void commit(Int e, const Int *ring, const VecI2 *at, const Flt *corners, Int n); // the ring's n faces, their corners of V0 and V1, their new corners' words
   void compactCorners();
   void       cornerLayout(ULong comps);           // the records' fields for these components; those packed so far moved
   void       addCorners(const MeshGeometry &g, Int faces); // a part's records, its faces in addPart's order
   GeomVertex corner   (Int face, Int k)const;     // absent components hold the input's defaults
   void       unpackCorner(Int face, Int k, GeomVertex &out)const;
   Vec2       cornerUv0(Int face, Int k)const;
   void       addScaled(Flt *dst, const Flt *src, Flt w, ULong comps)const; // over packed records
   Bool       attrEqual(Int kind, const Flt *a, const Flt *b)const;
   void       skinOf   (const Flt *rec, VecUS4 &bones, VecB4 &weights)const;
   void       putSkin  (Flt *rec, const VecUS4 &bones, const VecB4 &weights)const;
   void addPlane(Quadric &v, const Vec &n, Dbl d, Dbl w);
};

} // namespace TG
