#pragma once
// Pixel formats: the IMAGE_TYPE values and the one process-wide table that describes each of them.
// The values are stored in image files, so each keeps its number.
#include "Misc/Base.h"

struct VkPhysicalDevice_T;                 // VkPhysicalDevice, without the Vulkan headers

namespace TG {

enum IMAGE_TYPE : Byte {
   IMAGE_NONE                   =  0,
   IMAGE_R8G8B8A8               =  1,
   IMAGE_R8G8B8A8_SRGB          =  2,
   IMAGE_R8G8B8A8_SIGN          =  3,
   IMAGE_R8G8B8                 =  4,
   IMAGE_R8G8B8_SRGB            =  5,
   IMAGE_R8G8                   =  6,
   IMAGE_R8G8_SIGN              =  7,
   IMAGE_R8                     =  8,
   IMAGE_R8_SIGN                =  9,
   IMAGE_R10G10B10A2            = 10,
   IMAGE_A8                     = 11,
   IMAGE_L8                     = 12,
   IMAGE_L8_SRGB                = 13,
   IMAGE_L8A8                   = 14,
   IMAGE_L8A8_SRGB              = 15,
   IMAGE_I8                     = 16,
   IMAGE_I16                    = 17,
   IMAGE_I24                    = 18,
   IMAGE_I32                    = 19,
   IMAGE_F16                    = 20,
   IMAGE_F32                    = 21,
   IMAGE_F16_2                  = 22,
   IMAGE_F32_2                  = 23,
   IMAGE_F16_3                  = 24,
   IMAGE_F32_3                  = 25,
   IMAGE_F16_4                  = 26,
   IMAGE_F32_4                  = 27,
   IMAGE_F32_3_SRGB             = 28,
   IMAGE_F32_4_SRGB             = 29,
   IMAGE_BC1                    = 30,
   IMAGE_BC1_SRGB               = 31,
   IMAGE_BC2                    = 32,
   IMAGE_BC2_SRGB               = 33,
   IMAGE_BC3                    = 34,
   IMAGE_BC3_SRGB               = 35,
   IMAGE_BC4                    = 36,
   IMAGE_BC4_SIGN               = 37,
   IMAGE_BC5                    = 38,
   IMAGE_BC5_SIGN               = 39,
   IMAGE_BC6                    = 40,
   IMAGE_BC7                    = 41,
   IMAGE_BC7_SRGB               = 42,
   IMAGE_ETC2_R                 = 43,
   IMAGE_ETC2_R_SIGN            = 44,
   IMAGE_ETC2_RG                = 45,
   IMAGE_ETC2_RG_SIGN           = 46,
   IMAGE_ETC2_RGB               = 47,
   IMAGE_ETC2_RGB_SRGB          = 48,
   IMAGE_ETC2_RGBA1             = 49,
   IMAGE_ETC2_RGBA1_SRGB        = 50,
   IMAGE_ETC2_RGBA              = 51,
   IMAGE_ETC2_RGBA_SRGB         = 52,
   IMAGE_PVRTC1_2               = 53,
   IMAGE_PVRTC1_2_SRGB          = 54,
   IMAGE_PVRTC1_4               = 55,
   IMAGE_PVRTC1_4_SRGB          = 56,
   IMAGE_ASTC_4x4               = 57,
   IMAGE_ASTC_4x4_SRGB          = 58,
   IMAGE_ASTC_5x4               = 59,
   IMAGE_ASTC_5x4_SRGB          = 60,
   IMAGE_ASTC_5x5               = 61,
   IMAGE_ASTC_5x5_SRGB          = 62,
   IMAGE_ASTC_6x5               = 63,
   IMAGE_ASTC_6x5_SRGB          = 64,
   IMAGE_ASTC_6x6               = 65,
   IMAGE_ASTC_6x6_SRGB          = 66,
   IMAGE_ASTC_8x5               = 67,
   IMAGE_ASTC_8x5_SRGB          = 68,
   IMAGE_ASTC_8x6               = 69,
   IMAGE_ASTC_8x6_SRGB          = 70,
   IMAGE_ASTC_8x8               = 71,
   IMAGE_ASTC_8x8_SRGB          = 72,
                            // 73 has no format: treated as IMAGE_NONE
   IMAGE_B8G8R8A8               = 74,
   IMAGE_B8G8R8A8_SRGB          = 75,
   IMAGE_B8G8R8                 = 76,
   IMAGE_B8G8R8_SRGB            = 77,
   IMAGE_B5G6R5                 = 78,
   IMAGE_B5G5R5A1               = 79,
   IMAGE_B4G4R4A4               = 80,
   IMAGE_D16                    = 81,
   IMAGE_D24X8                  = 82,
   IMAGE_D24S8                  = 83,
   IMAGE_D32                    = 84,
   IMAGE_D32S8X24               = 85,
   IMAGE_ETC1                   = 86,
   IMAGE_R11G11B10F             = 87,
   IMAGE_R9G9B9E5F              = 88,
   IMAGE_TYPES                  = 89, // values from here up are invalid
};

enum IMAGE_PRECISION : Byte {              // precision of the widest channel
   IMAGE_PRECISION_8,
   IMAGE_PRECISION_10,
   IMAGE_PRECISION_16,
   IMAGE_PRECISION_24,
   IMAGE_PRECISION_32,
};

enum IMAGE_USAGE : Byte {                  // what the device supports a format for, one bit each
   IMAGE_USAGE_VERTEX        = 0x01,       // from optimal-tiling feature bit 0x40 (vertex buffer); no support check reads it
   IMAGE_USAGE_TEXTURE_2D    = 0x02,
   IMAGE_USAGE_TEXTURE_3D    = 0x04,
   IMAGE_USAGE_TEXTURE_CUBE  = 0x08,
   IMAGE_USAGE_COLOR_TARGET  = 0x10,       // colour attachment with blending
   IMAGE_USAGE_DEPTH_TARGET  = 0x20,
   IMAGE_USAGE_MULTI_SAMPLE  = 0x40,       // never set: multisampled images are never created
   IMAGE_USAGE_STORAGE       = 0x80,
};

struct ImageTypeInfo {                     // one read-only row per IMAGE_TYPE
   CChar8 *name;                           // display name for diagnostics; null for value 73
   Byte    compressed;                     // 1 for every block format
   Byte    highPrecision;                  // values do not fit unsigned 8-bit channels
   Byte    bytePP;                         // whole bytes per pixel (block formats: bitPP / 8 rounded down)
   Byte    bitPP;                          // bits per pixel (block formats: block bits / block area rounded down)
   Byte    r, g, b, a;                     // channel bits; block formats: precision of the decoded channel
   Byte    d, s;                           // depth and stencil bits
   Byte    channels;                       // depth-stencil formats count 2
   Byte    blockW, blockH;                 // pixels per block, 1 x 1 for uncompressed formats
   Byte    blockBytes;                     // bytes per block (bytes per pixel for uncompressed formats)
   Byte    precision;                      // IMAGE_PRECISION
   mutable Byte usage;                     // IMAGE_USAGE bits, 0 until ImageTypeUsageFill has run
   UInt    format;                         // the VkFormat number, 0 when the format exists only in system memory
};

extern const ImageTypeInfo ImageTypeInfos[IMAGE_TYPES];

IMAGE_TYPE ImageTypeFromValue(UInt value); // a value from outside: IMAGE_NONE for 73 and for anything from 89 up
CChar8    *ImageTypeName     (IMAGE_TYPE type); // the row's name text, "" for 73 and for invalid values

// The usage bytes, written once, before any GPU image is created; later fills change nothing.
using FormatFeaturesQuery = UInt (*)(UInt vkFormat, Ptr context); // optimal-tiling features of a Vulkan format
Byte ImageUsageFromFeatures(UInt optimalTilingFeatures);
void ImageTypeUsageFill    (VkPhysicalDevice_T *physicalDevice); // through volk's functions of the display's instance
void ImageTypeUsageFill    (FormatFeaturesQuery query, Ptr context);
Bool ImageTypeUsageFilled  ();
void ImageTypeUsageForget  ();             // every byte back to 0 and the next fill writes them; for tests that fill from a fake device

} // namespace TG
