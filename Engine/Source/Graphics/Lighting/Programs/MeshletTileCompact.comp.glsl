#version 460
// The screen tiles the visibility buffer occupies, compacted into the tile list the resolve draws.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 1) uniform texture2D visibility;
layout(set = 0, binding = 5, std430) buffer TileCount { uint tileCount; };
layout(set = 0, binding = 6, std430) buffer Tiles { uvec4 tiles[]; }; // 240-byte records as 15 uvec4
layout(set = 0, binding = 7, std430) buffer Indirect { uint indirect[4]; };
layout(push_constant) uniform Tile { uvec4 size; uvec4 extra; } tile; // 32 bytes

void main()
{
   const uvec2 t = gl_WorkGroupID.xy;
   if(any(greaterThanEqual(t, tile.size.xy))) return;
   if(gl_LocalInvocationIndex != 0u) return;
   const uint slot = atomicAdd(tileCount, 1u);
   tiles[slot * 15u] = uvec4(t, 0u, 0u);
   atomicMax(indirect[0], (slot + 1u) * 6u);
}
