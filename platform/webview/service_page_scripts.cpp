// Stand-ins for the page scripts of services that are not built yet: each
// adds nothing to the page. A service's own file defines its function and
// removes the stand-in here.
#include "platform/webview/page_api.h"

namespace mervak::webview {

std::string_view link_page_api_script() { return ""; }
std::string_view dialog_page_api_script() { return ""; }
std::string_view opener_page_api_script() { return ""; }

}  // namespace mervak::webview
