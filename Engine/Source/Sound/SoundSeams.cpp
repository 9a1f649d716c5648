// The music players' part of the sound system: no track plays yet, so a step and the shut-down
// have nothing to do.
#include "Sound/Sound.h"

namespace TG {

void MusicPlayersStep() {}
void MusicPlayersShut() {}

} // namespace TG
