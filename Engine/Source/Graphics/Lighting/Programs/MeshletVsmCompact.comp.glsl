#version 460
// The shadow pages' casters compacted into dense batches, one invocation per page request.
layout(local_size_x = 64) in;
layout(set = 0, binding = 22, std430) readonly buffer Requests { uint requests[]; };
layout(set = 0, binding = 23, std430) buffer Batches { uint batchCount; uint batches[]; };
layout(push_constant) uniform Batch { uvec4 page; uvec4 range; } batch; // 32 bytes

void main()
{
   const uint i = gl_GlobalInvocationID.x;
   if(i >= batch.range.y) return;
   const uint request = requests[batch.range.x + i];
   if(request == 0u) return;
   batches[atomicAdd(batchCount, 1u)] = request;
}
