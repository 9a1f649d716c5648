#pragma once
// The Downloads panel: texture tier and voice languages.
struct DownloadsPanelModel {};

extern bool downloadsApplyPending;        // a run started from the panel ends in idle

void openDownloadsPanel();                // nothing while no download choice is pending
