/*
 * Holds the restart state; a failed swap reloads seen, so the loop rechecks for a commit.
 */
#include "shell/language_restart.h"

std::atomic<int> restartState{RestartNone};
int              savedPhase = 0;

bool claimQuit()
{
   int seen = restartState.load();
   while(seen != RestartCommitted && !restartState.compare_exchange_weak(seen, RestartQuitting)) {}
   return seen != RestartCommitted;
}
