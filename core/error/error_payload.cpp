#include "core/error/error_payload.h"

namespace mervak {

nlohmann::json error_payload(CoreError error) {
    // nlohmann::json objects are std::map-backed: keys come out sorted.
    nlohmann::json out = nlohmann::json::object();
    out["code"] = error.code();
    out["download_url"] = error.kind() == ErrorKind::UpdateRequired && error.download_url()
                              ? nlohmann::json(*error.download_url())
                              : nlohmann::json(nullptr);
    out["message"] = error.message();
    return out;
}

}  // namespace mervak
