#pragma once
// The images the renderer loads at start-up, computed from fixed seeds so that every build writes
// the same bytes. Each maker fills a memory image; EngineImageFile gives the file's bytes with the
// mode the renderer creates the image in on the device.
#include "Graphics/Image/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TG::EngineImages {

constexpr Int DFGSize       = 128;         // N.V across, roughness down; texel centres sample both
constexpr Int DFGSamples    = 1024;        // importance samples per texel
constexpr Int BlueNoiseSize = 128;
constexpr Int EnvironmentFace = 8;         // side of each cube face
constexpr Int FurSize       = 128;

struct DFGTerms { Flt scale, bias; };      // F0 x scale + bias is the pre-integrated specular

// The split-sum GGX terms at one (N.V, roughness) point; roughness is perceptual (alpha = r^2).
DFGTerms IntegrateDFG(Flt nDotV, Flt roughness, Int samples = DFGSamples);
Flt      SmithGGX    (Flt nDotV, Flt nDotL, Flt alpha); // the geometry term the table integrates

void MakeDFG        (Image &out);          // F16_2: scale, bias
void MakeBlueNoise  (Image &out);          // R8: void-and-cluster ranks spread over 0..255
void MakeEnvironment(Image &out);          // R8G8B8A8_SRGB memory cube, mid grey, every mip
void MakeFur        (Image &out);          // R8: one random strand height per texel

struct Output { std::string name; std::vector<std::uint8_t> bytes; }; // name relative to the data folder

// An "IMG" file of a memory image whose device twin is what the engine should create on load.
Bool ImageFileBytes(const Image &image, IMAGE_MODE deviceMode, std::vector<std::uint8_t> &out);
Bool MakeAll(std::vector<Output> &out);      // the four files under "Img/"

} // namespace TG::EngineImages
