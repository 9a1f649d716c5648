/*
 * Keeps one row of facts per pixel format and uses it to tell whether a number from outside names
 * a format, what text to show for it and what the GPU can do with it. The IMAGE_TYPE value is the
 * array index, so rows must stay in enum order, and the nameless row at 73 holds its place so that
 * 74 and up still line up. The columns are fixed except usage, which is mutable so that a fill can
 * write it into the const table. A fill asks a callback for the features of a row's Vulkan format,
 * turns them into usage bits and raises UsageFilled last, under UsageLock.
 */
#include "Graphics/Pixel/ImageType.h"

#include <volk.h>

#include <atomic>
#include <mutex>

namespace TG {

// name, compressed, high precision, bytes/px, bits/px, r, g, b, a, d, s, channels,
// block width, block height, block bytes, precision, usage, Vulkan format
const ImageTypeInfo ImageTypeInfos[IMAGE_TYPES] = {
   {"None"           , 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0},
   {"R8G8B8A8"       , 0,  0,  4, 32,  8,  8,  8,  8,  0,  0,  4,  1,  1,  4,  0, 0, 37}, // VK_FORMAT_R8G8B8A8_UNORM
   {"R8G8B8A8_SRGB"  , 0,  0,  4, 32,  8,  8,  8,  8,  0,  0,  4,  1,  1,  4,  0, 0, 43}, // VK_FORMAT_R8G8B8A8_SRGB
   {"R8G8B8A8_SIGN"  , 0,  1,  4, 32,  8,  8,  8,  8,  0,  0,  4,  1,  1,  4,  0, 0, 38}, // VK_FORMAT_R8G8B8A8_SNORM
   {"R8G8B8"         , 0,  0,  3, 24,  8,  8,  8,  0,  0,  0,  3,  1,  1,  3,  0, 0, 23}, // VK_FORMAT_R8G8B8_UNORM
   {"R8G8B8_SRGB"    , 0,  0,  3, 24,  8,  8,  8,  0,  0,  0,  3,  1,  1,  3,  0, 0, 29}, // VK_FORMAT_R8G8B8_SRGB
   {"R8G8"           , 0,  0,  2, 16,  8,  8,  0,  0,  0,  0,  2,  1,  1,  2,  0, 0, 16}, // VK_FORMAT_R8G8_UNORM
   {"R8G8_SIGN"      , 0,  1,  2, 16,  8,  8,  0,  0,  0,  0,  2,  1,  1,  2,  0, 0, 17}, // VK_FORMAT_R8G8_SNORM
   {"R8"             , 0,  0,  1,  8,  8,  0,  0,  0,  0,  0,  1,  1,  1,  1,  0, 0, 9}, // VK_FORMAT_R8_UNORM
   {"R8_SIGN"        , 0,  1,  1,  8,  8,  0,  0,  0,  0,  0,  1,  1,  1,  1,  0, 0, 10}, // VK_FORMAT_R8_SNORM
   {"R10G10B10A2"    , 0,  1,  4, 32, 10, 10, 10,  2,  0,  0,  4,  1,  1,  4,  1, 0, 64}, // VK_FORMAT_A2B10G10R10_UNORM_PACK32
   {"A8"             , 0,  0,  1,  8,  0,  0,  0,  8,  0,  0,  1,  1,  1,  1,  0, 0, 9}, // VK_FORMAT_R8_UNORM
   {"L8"             , 0,  0,  1,  8,  8,  8,  8,  0,  0,  0,  1,  1,  1,  1,  0, 0, 9}, // VK_FORMAT_R8_UNORM
   {"L8_SRGB"        , 0,  0,  1,  8,  8,  8,  8,  0,  0,  0,  1,  1,  1,  1,  0, 0, 0},
   {"L8A8"           , 0,  0,  2, 16,  8,  8,  8,  8,  0,  0,  2,  1,  1,  2,  0, 0, 16}, // VK_FORMAT_R8G8_UNORM
   {"L8A8_SRGB"      , 0,  0,  2, 16,  8,  8,  8,  8,  0,  0,  2,  1,  1,  2,  0, 0, 0},
   {"I8"             , 0,  0,  1,  8,  8,  0,  0,  0,  0,  0,  1,  1,  1,  1,  0, 0, 0},
   {"I16"            , 0,  1,  2, 16, 16,  0,  0,  0,  0,  0,  1,  1,  1,  2,  2, 0, 0},
   {"I24"            , 0,  1,  3, 24, 24,  0,  0,  0,  0,  0,  1,  1,  1,  3,  3, 0, 0},
   {"I32"            , 0,  1,  4, 32, 32,  0,  0,  0,  0,  0,  1,  1,  1,  4,  4, 0, 98}, // VK_FORMAT_R32_UINT
   {"F16"            , 0,  1,  2, 16, 16,  0,  0,  0,  0,  0,  1,  1,  1,  2,  2, 0, 76}, // VK_FORMAT_R16_SFLOAT
   {"F32"            , 0,  1,  4, 32, 32,  0,  0,  0,  0,  0,  1,  1,  1,  4,  4, 0, 100}, // VK_FORMAT_R32_SFLOAT
   {"F16_2"          , 0,  1,  4, 32, 16, 16,  0,  0,  0,  0,  2,  1,  1,  4,  2, 0, 83}, // VK_FORMAT_R16G16_SFLOAT
   {"F32_2"          , 0,  1,  8, 64, 32, 32,  0,  0,  0,  0,  2,  1,  1,  8,  4, 0, 103}, // VK_FORMAT_R32G32_SFLOAT
   {"F16_3"          , 0,  1,  6, 48, 16, 16, 16,  0,  0,  0,  3,  1,  1,  6,  2, 0, 90}, // VK_FORMAT_R16G16B16_SFLOAT
   {"F32_3"          , 0,  1, 12, 96, 32, 32, 32,  0,  0,  0,  3,  1,  1, 12,  4, 0, 106}, // VK_FORMAT_R32G32B32_SFLOAT
   {"F16_4"          , 0,  1,  8, 64, 16, 16, 16, 16,  0,  0,  4,  1,  1,  8,  2, 0, 97}, // VK_FORMAT_R16G16B16A16_SFLOAT
   {"F32_4"          , 0,  1, 16, 128, 32, 32, 32, 32,  0,  0,  4,  1,  1, 16,  4, 0, 109}, // VK_FORMAT_R32G32B32A32_SFLOAT
   {"F32_3_SRGB"     , 0,  1, 12, 96, 32, 32, 32,  0,  0,  0,  3,  1,  1, 12,  4, 0, 0},
   {"F32_4_SRGB"     , 0,  1, 16, 128, 32, 32, 32, 32,  0,  0,  4,  1,  1, 16,  4, 0, 0},
   {"BC1"            , 1,  0,  0,  4,  5,  6,  5,  0,  0,  0,  4,  4,  4,  8,  0, 0, 133}, // VK_FORMAT_BC1_RGBA_UNORM_BLOCK
   {"BC1_SRGB"       , 1,  0,  0,  4,  5,  6,  5,  0,  0,  0,  4,  4,  4,  8,  0, 0, 134}, // VK_FORMAT_BC1_RGBA_SRGB_BLOCK
   {"BC2"            , 1,  0,  1,  8,  5,  6,  5,  4,  0,  0,  4,  4,  4, 16,  0, 0, 135}, // VK_FORMAT_BC2_UNORM_BLOCK
   {"BC2_SRGB"       , 1,  0,  1,  8,  5,  6,  5,  4,  0,  0,  4,  4,  4, 16,  0, 0, 136}, // VK_FORMAT_BC2_SRGB_BLOCK
   {"BC3"            , 1,  0,  1,  8,  5,  6,  5,  8,  0,  0,  4,  4,  4, 16,  0, 0, 137}, // VK_FORMAT_BC3_UNORM_BLOCK
   {"BC3_SRGB"       , 1,  0,  1,  8,  5,  6,  5,  8,  0,  0,  4,  4,  4, 16,  0, 0, 138}, // VK_FORMAT_BC3_SRGB_BLOCK
   {"BC4"            , 1,  0,  0,  4,  8,  0,  0,  0,  0,  0,  1,  4,  4,  8,  0, 0, 139}, // VK_FORMAT_BC4_UNORM_BLOCK
   {"BC4_SIGN"       , 1,  1,  0,  4,  8,  0,  0,  0,  0,  0,  1,  4,  4,  8,  0, 0, 140}, // VK_FORMAT_BC4_SNORM_BLOCK
   {"BC5"            , 1,  0,  1,  8,  8,  8,  0,  0,  0,  0,  2,  4,  4, 16,  0, 0, 141}, // VK_FORMAT_BC5_UNORM_BLOCK
   {"BC5_SIGN"       , 1,  1,  1,  8,  8,  8,  0,  0,  0,  0,  2,  4,  4, 16,  0, 0, 142}, // VK_FORMAT_BC5_SNORM_BLOCK
   {"BC6"            , 1,  1,  1,  8, 16, 16, 16,  0,  0,  0,  3,  4,  4, 16,  2, 0, 143}, // VK_FORMAT_BC6H_UFLOAT_BLOCK
   {"BC7"            , 1,  0,  1,  8,  7,  7,  7,  8,  0,  0,  4,  4,  4, 16,  0, 0, 145}, // VK_FORMAT_BC7_UNORM_BLOCK
   {"BC7_SRGB"       , 1,  0,  1,  8,  7,  7,  7,  8,  0,  0,  4,  4,  4, 16,  0, 0, 146}, // VK_FORMAT_BC7_SRGB_BLOCK
   {"ETC2_R"         , 1,  0,  0,  4,  8,  0,  0,  0,  0,  0,  1,  4,  4,  8,  0, 0, 153}, // VK_FORMAT_EAC_R11_UNORM_BLOCK
   {"ETC2_R_SIGN"    , 1,  1,  0,  4,  8,  0,  0,  0,  0,  0,  1,  4,  4,  8,  0, 0, 154}, // VK_FORMAT_EAC_R11_SNORM_BLOCK
   {"ETC2_RG"        , 1,  0,  1,  8,  8,  8,  0,  0,  0,  0,  2,  4,  4, 16,  0, 0, 155}, // VK_FORMAT_EAC_R11G11_UNORM_BLOCK
   {"ETC2_RG_SIGN"   , 1,  1,  1,  8,  8,  8,  0,  0,  0,  0,  2,  4,  4, 16,  0, 0, 156}, // VK_FORMAT_EAC_R11G11_SNORM_BLOCK
   {"ETC2_RGB"       , 1,  0,  0,  4,  8,  8,  8,  0,  0,  0,  3,  4,  4,  8,  0, 0, 147}, // VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK
   {"ETC2_RGB_SRGB"  , 1,  0,  0,  4,  8,  8,  8,  0,  0,  0,  3,  4,  4,  8,  0, 0, 148}, // VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK
   {"ETC2_RGBA1"     , 1,  0,  0,  4,  8,  8,  8,  1,  0,  0,  4,  4,  4,  8,  0, 0, 149}, // VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK
   {"ETC2_RGBA1_SRGB", 1,  0,  0,  4,  8,  8,  8,  1,  0,  0,  4,  4,  4,  8,  0, 0, 150}, // VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK
   {"ETC2_RGBA"      , 1,  0,  1,  8,  8,  8,  8,  8,  0,  0,  4,  4,  4, 16,  0, 0, 151}, // VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK
   {"ETC2_RGBA_SRGB" , 1,  0,  1,  8,  8,  8,  8,  8,  0,  0,  4,  4,  4, 16,  0, 0, 152}, // VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK
   {"PVRTC1_2"       , 1,  0,  0,  2,  8,  8,  8,  8,  0,  0,  4,  8,  4,  8,  0, 0, 1000054000}, // VK_FORMAT_PVRTC1_2BPP_UNORM_BLOCK_IMG
   {"PVRTC1_2_SRGB"  , 1,  0,  0,  2,  8,  8,  8,  8,  0,  0,  4,  8,  4,  8,  0, 0, 1000054004}, // VK_FORMAT_PVRTC1_2BPP_SRGB_BLOCK_IMG
   {"PVRTC1_4"       , 1,  0,  0,  4,  8,  8,  8,  8,  0,  0,  4,  4,  4,  8,  0, 0, 1000054001}, // VK_FORMAT_PVRTC1_4BPP_UNORM_BLOCK_IMG
   {"PVRTC1_4_SRGB"  , 1,  0,  0,  4,  8,  8,  8,  8,  0,  0,  4,  4,  4,  8,  0, 0, 1000054005}, // VK_FORMAT_PVRTC1_4BPP_SRGB_BLOCK_IMG
   {"ASTC_4x4"       , 1,  1,  1,  8, 16, 16, 16, 16,  0,  0,  4,  4,  4, 16,  2, 0, 157}, // VK_FORMAT_ASTC_4x4_UNORM_BLOCK
   {"ASTC_4x4_SRGB"  , 1,  1,  1,  8, 16, 16, 16, 16,  0,  0,  4,  4,  4, 16,  2, 0, 158}, // VK_FORMAT_ASTC_4x4_SRGB_BLOCK
   {"ASTC_5x4"       , 1,  1,  0,  6, 16, 16, 16, 16,  0,  0,  4,  5,  4, 16,  2, 0, 159}, // VK_FORMAT_ASTC_5x4_UNORM_BLOCK
   {"ASTC_5x4_SRGB"  , 1,  1,  0,  6, 16, 16, 16, 16,  0,  0,  4,  5,  4, 16,  2, 0, 160}, // VK_FORMAT_ASTC_5x4_SRGB_BLOCK
   {"ASTC_5x5"       , 1,  1,  0,  5, 16, 16, 16, 16,  0,  0,  4,  5,  5, 16,  2, 0, 161}, // VK_FORMAT_ASTC_5x5_UNORM_BLOCK
   {"ASTC_5x5_SRGB"  , 1,  1,  0,  5, 16, 16, 16, 16,  0,  0,  4,  5,  5, 16,  2, 0, 162}, // VK_FORMAT_ASTC_5x5_SRGB_BLOCK
   {"ASTC_6x5"       , 1,  1,  0,  4, 16, 16, 16, 16,  0,  0,  4,  6,  5, 16,  2, 0, 163}, // VK_FORMAT_ASTC_6x5_UNORM_BLOCK
   {"ASTC_6x5_SRGB"  , 1,  1,  0,  4, 16, 16, 16, 16,  0,  0,  4,  6,  5, 16,  2, 0, 164}, // VK_FORMAT_ASTC_6x5_SRGB_BLOCK
   {"ASTC_6x6"       , 1,  1,  0,  3, 16, 16, 16, 16,  0,  0,  4,  6,  6, 16,  2, 0, 165}, // VK_FORMAT_ASTC_6x6_UNORM_BLOCK
   {"ASTC_6x6_SRGB"  , 1,  1,  0,  3, 16, 16, 16, 16,  0,  0,  4,  6,  6, 16,  2, 0, 166}, // VK_FORMAT_ASTC_6x6_SRGB_BLOCK
   {"ASTC_8x5"       , 1,  1,  0,  3, 16, 16, 16, 16,  0,  0,  4,  8,  5, 16,  2, 0, 167}, // VK_FORMAT_ASTC_8x5_UNORM_BLOCK
   {"ASTC_8x5_SRGB"  , 1,  1,  0,  3, 16, 16, 16, 16,  0,  0,  4,  8,  5, 16,  2, 0, 168}, // VK_FORMAT_ASTC_8x5_SRGB_BLOCK
   {"ASTC_8x6"       , 1,  1,  0,  2, 16, 16, 16, 16,  0,  0,  4,  8,  6, 16,  2, 0, 169}, // VK_FORMAT_ASTC_8x6_UNORM_BLOCK
   {"ASTC_8x6_SRGB"  , 1,  1,  0,  2, 16, 16, 16, 16,  0,  0,  4,  8,  6, 16,  2, 0, 170}, // VK_FORMAT_ASTC_8x6_SRGB_BLOCK
   {"ASTC_8x8"       , 1,  1,  0,  2, 16, 16, 16, 16,  0,  0,  4,  8,  8, 16,  2, 0, 171}, // VK_FORMAT_ASTC_8x8_UNORM_BLOCK
   {"ASTC_8x8_SRGB"  , 1,  1,  0,  2, 16, 16, 16, 16,  0,  0,  4,  8,  8, 16,  2, 0, 172}, // VK_FORMAT_ASTC_8x8_SRGB_BLOCK
   {nullptr          , 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0},
   {"B8G8R8A8"       , 0,  0,  4, 32,  8,  8,  8,  8,  0,  0,  4,  1,  1,  4,  0, 0, 44}, // VK_FORMAT_B8G8R8A8_UNORM
   {"B8G8R8A8_SRGB"  , 0,  0,  4, 32,  8,  8,  8,  8,  0,  0,  4,  1,  1,  4,  0, 0, 50}, // VK_FORMAT_B8G8R8A8_SRGB
   {"B8G8R8"         , 0,  0,  3, 24,  8,  8,  8,  0,  0,  0,  3,  1,  1,  3,  0, 0, 30}, // VK_FORMAT_B8G8R8_UNORM
   {"B8G8R8_SRGB"    , 0,  0,  3, 24,  8,  8,  8,  0,  0,  0,  3,  1,  1,  3,  0, 0, 36}, // VK_FORMAT_B8G8R8_SRGB
   {"B5G6R5"         , 0,  0,  2, 16,  5,  6,  5,  0,  0,  0,  3,  1,  1,  2,  0, 0, 5}, // VK_FORMAT_B5G6R5_UNORM_PACK16
   {"B5G5R5A1"       , 0,  0,  2, 16,  5,  5,  5,  1,  0,  0,  4,  1,  1,  2,  0, 0, 7}, // VK_FORMAT_B5G5R5A1_UNORM_PACK16
   {"B4G4R4A4"       , 0,  0,  2, 16,  4,  4,  4,  4,  0,  0,  4,  1,  1,  2,  0, 0, 3}, // VK_FORMAT_B4G4R4A4_UNORM_PACK16
   {"D16"            , 0,  1,  2, 16,  0,  0,  0,  0, 16,  0,  1,  1,  1,  2,  2, 0, 124}, // VK_FORMAT_D16_UNORM
   {"D24X8"          , 0,  1,  4, 32,  0,  0,  0,  0, 24,  0,  1,  1,  1,  4,  3, 0, 125}, // VK_FORMAT_X8_D24_UNORM_PACK32
   {"D24S8"          , 0,  1,  4, 32,  0,  0,  0,  0, 24,  8,  2,  1,  1,  4,  3, 0, 129}, // VK_FORMAT_D24_UNORM_S8_UINT
   {"D32"            , 0,  1,  4, 32,  0,  0,  0,  0, 32,  0,  1,  1,  1,  4,  4, 0, 126}, // VK_FORMAT_D32_SFLOAT
   {"D32S8X24"       , 0,  1,  8, 64,  0,  0,  0,  0, 32,  8,  2,  1,  1,  8,  4, 0, 130}, // VK_FORMAT_D32_SFLOAT_S8_UINT
   {"ETC1"           , 1,  0,  0,  4,  8,  8,  8,  0,  0,  0,  3,  4,  4,  8,  0, 0, 147}, // VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK
   {"R11G11B10F"     , 0,  1,  4, 32, 11, 11, 10,  0,  0,  0,  3,  1,  1,  4,  1, 0, 122}, // VK_FORMAT_B10G11R11_UFLOAT_PACK32
   {"R9G9B9E5F"      , 0,  1,  4, 32, 14, 14, 14,  0,  0,  0,  3,  1,  1,  4,  1, 0, 123}, // VK_FORMAT_E5B9G9R9_UFLOAT_PACK32
};

// Tests the whole UInt before narrowing it to the Byte-sized enum: 257 would otherwise wrap to 1
// and pass as IMAGE_R8G8B8A8. A negative number converted to UInt becomes huge and is turned away
// as well.
IMAGE_TYPE ImageTypeFromValue(const UInt value)
{
   // The range test must come first, since it keeps the lookup inside the array; the null name
   // then catches 73. A value of 0 passes both tests and is returned by the cast, so a caller
   // cannot tell a stored 0 from a rejected value.
   if(value >= IMAGE_TYPES || !ImageTypeInfos[value].name) return IMAGE_NONE;
   return IMAGE_TYPE(value);
}

// The result is never null and points to a string literal, so it stays valid for the whole run and
// must not be freed. IMAGE_NONE gives "None", not the empty text.
CChar8 *ImageTypeName(const IMAGE_TYPE type)
{
   // The enum is a Byte underneath, so a cast can produce values from 89 to 255, which would index
   // past the table.
   if(type >= IMAGE_TYPES) return "";
   CChar8 *const name = ImageTypeInfos[type].name;
   return name ? name : "";
}

namespace {

std::mutex        UsageLock;            // one fill at a time; the bytes are read without it once filled
// Needed besides the bytes themselves, because a usage of 0 is also a normal result of a fill.
// Both writers change it while holding UsageLock, after they have finished with the bytes.
std::atomic<Bool> UsageFilled{false};

// The PVRTC extension's formats count as none, whatever the device reports.
Bool IsPVRTCFormat(const UInt format) { return format >= 1000054000u && format <= 1000054007u; }

// The query for a real device. The context is a VkPhysicalDevice passed as an untyped Ptr, so this
// function must only be paired with a context that holds one.
UInt DeviceFormatFeatures(const UInt format, const Ptr physicalDevice)
{
   VkFormatProperties properties{};
   // With volk this name is a function pointer that is null until the instance functions are
   // loaded, so that loading has to come before the first fill from a device.
   vkGetPhysicalDeviceFormatProperties(static_cast<VkPhysicalDevice>(physicalDevice), VkFormat(format), &properties);
   // What the device reports for linear tiling and for buffers is dropped, so a format usable only
   // in linear images ends up with no usage.
   return properties.optimalTilingFeatures;
}

} // namespace

// Each usage is tested on its own, so other feature bits are ignored and 0 gives 0. For example
// 0x183 (sampled, storage, colour attachment, blend) yields 0x0E from sampling, 0x10 from the
// blendable target and 0x80 from storage, together 0x9E.
Byte ImageUsageFromFeatures(const UInt features)
{
   Byte usage = 0;
   // These Vulkan feature bits describe a format and not an image shape, so the one sampling bit
   // grants 2D, 3D and cube together. Limits on the size of a particular image are not covered by
   // it.
   if(features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) usage |= IMAGE_USAGE_TEXTURE_2D | IMAGE_USAGE_TEXTURE_3D | IMAGE_USAGE_TEXTURE_CUBE;
   if(features & 0x40) usage |= IMAGE_USAGE_VERTEX;
   const UInt blendable = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT;
   // Both bits must be present, hence the comparison with the mask and not a test for non-zero. A
   // format that reports only the attachment bit, 0x80, gets no colour target usage although it
   // could be rendered to without blending.
   if((features & blendable) == blendable) usage |= IMAGE_USAGE_COLOR_TARGET;
   if(features & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) usage |= IMAGE_USAGE_DEPTH_TARGET;
   if(features & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) usage |= IMAGE_USAGE_STORAGE;
   return usage;
}

// The query runs with UsageLock held, and std::mutex is not recursive, so a query must not call a
// fill or ImageTypeUsageForget. If it throws, the guard releases the lock and the flag stays
// false, so the next fill does the whole table again.
void ImageTypeUsageFill(const FormatFeaturesQuery query, const Ptr context)
{
   // Taken before the flag is looked at, so a second caller waits for a running fill and returns
   // with the bytes complete. Testing the flag first without the lock would not stop two threads
   // from both starting to write.
   const std::lock_guard<std::mutex> guard(UsageLock);
   // Relaxed is enough because the flag is only stored under this same lock, which already orders
   // the load after the last store. A fill for another device also stops here until
   // ImageTypeUsageForget has run.
   if(UsageFilled.load(std::memory_order_relaxed)) return;
   // The counter must be signed: the loop ends when it drops to -1, which an unsigned one would
   // never reach. The rows do not depend on each other.
   for(Int t = IMAGE_TYPES - 1; t >= 0; t--) {
      const UInt format = ImageTypeInfos[t].format;
      // Format 0 is VK_FORMAT_UNDEFINED and is not sent to the query, so rows such as I8 and
      // F32_3_SRGB get 0 directly. Rows that share a format are queried one by one: R8, A8 and L8
      // all carry 9.
      ImageTypeInfos[t].usage = format && !IsPVRTCFormat(format) ? ImageUsageFromFeatures(query(format, context)) : 0;
   }
   // Must stay after the loop. This release store pairs with the acquire load in
   // ImageTypeUsageFilled: a thread that sees true there also sees every usage byte written above,
   // without taking the lock.
   UsageFilled.store(true, std::memory_order_release);
}

// The lock keeps this apart from a fill but not from code that reads usage bytes directly, so no
// other thread may be reading them while it runs.
void ImageTypeUsageForget()
{
   const std::lock_guard<std::mutex> guard(UsageLock);
   for(Int t = 0; t < IMAGE_TYPES; t++) ImageTypeInfos[t].usage = 0;
   // Lowered under the same lock as the clearing, so a fill that was waiting finds the flag down
   // and writes every row anew.
   UsageFilled.store(false, std::memory_order_release);
}

// The handle converts to the untyped context here and DeviceFormatFeatures casts it back, so the
// two must change together.
void ImageTypeUsageFill(VkPhysicalDevice_T *const physicalDevice) { ImageTypeUsageFill(DeviceFormatFeatures, physicalDevice); }

// Ask this before relying on a usage of 0: until a fill it means unknown, afterwards it means that
// no usage was found for the format.
Bool ImageTypeUsageFilled() { return UsageFilled.load(std::memory_order_acquire); }

} // namespace TG
