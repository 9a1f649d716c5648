// The engine's image slots and its built-in samplers, bound by name.
#ifndef TG_SHADER_IMAGES_H
#define TG_SHADER_IMAGES_H

Texture2D   Img, Img1;
TextureCube Env;
Texture3D   Vol;                           // a colour look-up table
Texture2D   ShdMap, ShdMap1, ShdMap2;
Texture2D   FurLight, FurCol;
Texture2D   EnvDFG, ImgNoise;
Texture2D   ImgFont, ImgFontSP;            // glyph sheets: (coverage, shadow) of ordinary fonts; one coverage per channel

SamplerState           SamplerPoint, SamplerLinearClamp, SamplerFont;
SamplerComparisonState SamplerShadowMap;

#endif
