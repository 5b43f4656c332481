// The web-view shell's own failure: a text for the log or the caller. Its
// operations answer Result<T, WebviewError> (core/base/result.h); the
// launcher turns a WebviewError into whatever it reports.
#pragma once

#include <string>

#include "core/base/result.h"

namespace mervak::webview {

struct WebviewError {
    std::string message;
};

}  // namespace mervak::webview
