// The dynamic environment capture's compute passes: the captured cube's downsample, its
// roughness prefilter and its ambient (irradiance) average. ENV_PASS picks the technique; the
// capture's drawing code fills the parameters and binds the images.
#include "Buffers.h"

#ifndef ENV_PASS
#define ENV_PASS 0
#endif

BUFFER(EnvCapture)
   float4 EnvCapParams0;                   // x, y: destination size, z: source mip
   float4 EnvCapParams1;                   // x: roughness, y: sample count
   float4 EnvCapParams2;                   // x: ambient weight, y: face
BUFFER_END

Texture2D EnvCapSource;                    // one face of the captured cube
#if ENV_PASS == 3
RWTexture2D<float4> EnvCapAmbientOut;
#else
RWTexture2D<float4> EnvCapTarget;
#endif

float4 At(uint2 p) { return EnvCapSource.Load(int3(p, int(EnvCapParams0.z))); }

[numthreads(8, 8, 1)]
void CS_Main(uint3 id : SV_DispatchThreadID)
{
   const uint2 p = id.xy;
   if(any(p >= uint2(EnvCapParams0.xy))) return;
#if ENV_PASS == 1
   const uint2 s = p * 2;
   EnvCapTarget[p] = (At(s) + At(s + uint2(1, 0)) + At(s + uint2(0, 1)) + At(s + uint2(1, 1))) / 4;
#elif ENV_PASS == 2
   // A box of half-width from the roughness and the sample count.
   const int r = int(EnvCapParams1.x * EnvCapParams1.y);
   float4 sum = 0;
   for(int y = -r; y <= r; y++)
      for(int x = -r; x <= r; x++) sum += At(uint2(max(int2(p) + int2(x, y), 0)));
   EnvCapTarget[p] = sum / ((2 * r + 1) * (2 * r + 1));
#elif ENV_PASS == 3
   EnvCapAmbientOut[uint2(uint(EnvCapParams2.y), 0)] = At(p) * EnvCapParams2.x;
#endif
}
