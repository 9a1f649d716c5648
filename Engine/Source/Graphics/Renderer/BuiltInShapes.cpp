#include "Graphics/Renderer/BuiltInShapes.h"

#include "Graphics/Lighting/Clouds.h"
#include "Misc/Shape.h"
#include "Misc/Thread.h"

namespace TG {

namespace {

// Corner i takes the maximum x for bit 0, y for bit 1, z for bit 2.
void BuildBox(MeshGeometry &geometry, const Bool inside)
{
   static constexpr Int Quads[6][4] = {{3, 7, 5, 1}, {0, 4, 6, 2}, {6, 7, 3, 2}, {0, 1, 5, 4}, {7, 6, 4, 5}, {1, 0, 2, 3}};
   geometry.create(8, 0, 0, 6, BASE_COMPONENTS);
   for(Int i = 0; i < 8; i++) geometry.pos()[i] = Vec((i & 1) ? 1 : -1, (i & 2) ? 1 : -1, (i & 4) ? 1 : -1);
   for(Int q = 0; q < 6; q++) geometry.quadVtx()[q] = VecI4{{Quads[q][0], Quads[q][1], Quads[q][2], Quads[q][3]}};
   if(inside) geometry.reverse();
   geometry.optimizeFaces();
}

// Only the main thread starts, waits for and takes the worker; its end (the wait) publishes the shapes.
BuiltInShapes Prepared;
Thread        Worker;

Bool BuildPrepared(Thread &) { Prepared.build(); return false; }

} // namespace

void BuiltInShapes::build()
{
   lightBall.createIcoBall(Ball{Vec(0, 0, 0), 1.0291804f}, 2).optimizeFaces();
   spotCone.createCone(Cone{0, 1.0195912f, 1, Vec(0, 0, 0), Vec(0, 0, 1)}, 16).optimizeFaces();
   BuildBox(box, false);
   BuildBox(boxInside, true);
   ball.createBall(Ball{Vec(0, 0, 0), 1}, 0, 12).optimizeFaces();
   skyBall.createIcoBall(Ball{Vec(0, 0, 0), 1}, 3).reverse().optimizeFaces();
   BuildCloudDome(skyDome);
}

void PrepareBuiltInShapes()
{
   if(Worker.created()) return;
   Worker.create(BuildPrepared, nullptr, 0, false, "BuiltInShapes"); // not started: the renderer builds them itself
}

void TakeBuiltInShapes(BuiltInShapes &shapes)
{
   if(!Worker.created()) { shapes.build(); return; }
   Worker.wait();                          // not del alone: a stop asked before the first call would skip the build
   Worker.del();
   for(MeshGeometry BuiltInShapes::*member : {&BuiltInShapes::lightBall, &BuiltInShapes::spotCone, &BuiltInShapes::box, &BuiltInShapes::boxInside,
                                              &BuiltInShapes::ball, &BuiltInShapes::skyBall, &BuiltInShapes::skyDome})
      (shapes.*member).swap(Prepared.*member);
}

} // namespace TG
