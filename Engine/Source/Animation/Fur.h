#pragma once
// Fur: the strand mask the fur shaders sample, bound at every renderer start-up. The engine's own
// compiled shaders must declare the fur inputs; a build without them ends the program at start-up.
namespace TG {

void SetupFur();                           // renderer start-up: "Img/Fur.img" held and shown by "FurCol"; "FurFrac" and "FurLight" must exist
void ShutFur ();                           // renderer shut-down, before the "Image" cache is emptied: the held reference dropped

} // namespace TG
