#pragma once
// The Vulkan and memory-allocator types the render graph's and the lighting's interfaces name.
// Vulkan comes through volk; the allocator's handle is declared exactly as the allocator does.
#include <volk.h>

struct VmaAllocation_T;
typedef VmaAllocation_T *VmaAllocation;
