#pragma once
// The keys the launcher reads from the engine keyboard.
bool escPushed(); // Esc went down during this frame
