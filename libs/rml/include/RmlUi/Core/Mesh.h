#pragma once
// Triangles in context pixels, and a mesh with the texture it is drawn with.
#include <vector>

#include "Texture.h"
#include "Vertex.h"

namespace Rml {

struct Mesh {
   std::vector<Vertex> vertices;
   std::vector<int>    indices;   // three per triangle

   explicit operator bool()const { return !indices.empty(); }
};

struct TexturedMesh {
   Mesh    mesh;
   Texture texture;   // none: untextured
};

using TexturedMeshList = std::vector<TexturedMesh>;

namespace MeshUtilities {
// Two triangles over the rectangle, the texture's corners at its top left and bottom right.
void GenerateQuad(Mesh &mesh, Vector2f origin, Vector2f dimensions, ColourbPremultiplied colour, Vector2f top_left_texcoord,
                  Vector2f bottom_right_texcoord);
void GenerateQuad(Mesh &mesh, Vector2f origin, Vector2f dimensions, ColourbPremultiplied colour);   // coordinates 0 to 1
} // namespace MeshUtilities

} // namespace Rml
