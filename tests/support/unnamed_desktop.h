// A session that names no desktop, as under a plain window manager: the
// variables by which xdg-open recognises a desktop, to leave out of a child's
// environment. Without them xdg-open takes its generic way: the default
// handler's desktop entry, run by xdg-open itself. BROWSER is left out too,
// so that nothing but that handler can answer a link.
#pragma once

#include <array>
#include <string_view>

namespace mervak::test {

inline constexpr std::array<std::string_view, 9> kDesktopNamingVariables = {
    "XDG_CURRENT_DESKTOP",
    "XDG_SESSION_DESKTOP",
    "DESKTOP_SESSION",
    "DESKTOP",
    "KDE_FULL_SESSION",
    "GNOME_DESKTOP_SESSION_ID",
    "MATE_DESKTOP_SESSION_ID",
    "LXQT_SESSION_CONFIG",
    "BROWSER",
};

}  // namespace mervak::test
