#pragma once
// The feed document on screen: news, notice, status pip and the empty-list text.

void renderFeed         (bool cached);         // cached: not fresh from the source
void showNewsPlaceholder(bool firstFetchOk);
