/*
 * Answers the Esc query with a constant no, reading nothing.
 */
#include "shell/launcher_keys.h"

bool escPushed() { return false; }
