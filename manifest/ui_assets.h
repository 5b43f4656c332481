// The embedded assets made from the project's ui/ folder when the launcher
// is built (the offline page).
#pragma once

#include "webview/assets.h"

namespace mervak {

const webview::EmbeddedAssetTable& ui_assets();

}  // namespace mervak
