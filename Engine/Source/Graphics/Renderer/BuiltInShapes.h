#pragma once
// The renderer's built-in shapes as CPU geometry, faces already ordered for the vertex cache, before
// they become GPU meshes. Building them needs neither a device nor the desktop, so the start builds
// them on a short-lived worker while the window waits for the Vulkan drivers; the renderer's
// creation takes them, or builds them itself when none were prepared.
#include "Mesh/MeshGeometry.h"

namespace TG {

struct BuiltInShapes {
   MeshGeometry lightBall, spotCone, box, boxInside, ball, skyBall, skyDome;
   void build();                           // all seven, on the calling thread
};

void PrepareBuiltInShapes();               // starts the worker once; nothing while its shapes wait to be taken
void TakeBuiltInShapes(BuiltInShapes &shapes); // the worker's shapes (it is waited for), else built here

} // namespace TG
