/*
 * Defines the panel's shared state, starting with nothing selected or pending.
 */
#include "patcher/downloads_panel.h"

bool                     downloadsApplyPending = false;
std::string              panelTier;
std::vector<std::string> panelVoices;
bool                     panelFirstChoice = false;
