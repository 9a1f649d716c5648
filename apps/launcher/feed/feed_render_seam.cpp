/*
 * Ignores render requests; cannot be linked together with feed_render.cpp.
 */
#include "feed/feed_render.h"

void renderFeed(bool) {}
void showNewsPlaceholder(bool) {}
