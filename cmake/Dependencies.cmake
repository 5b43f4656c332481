# Every system library the launcher builds on, found once for all targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(LibtorrentRasterbar REQUIRED)
# Debian's libtorrent CMake package adds TORRENT_USE_ASSERTS to Debug builds,
# but its shared library is built without it; the define changes the layout
# of classes in the public headers (libtorrent's entry among them), so it
# must not reach our code.
get_target_property(torrent_defs LibtorrentRasterbar::torrent-rasterbar INTERFACE_COMPILE_DEFINITIONS)
list(FILTER torrent_defs EXCLUDE REGEX "TORRENT_USE_ASSERTS")
set_target_properties(LibtorrentRasterbar::torrent-rasterbar PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS "${torrent_defs}")


pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0 gio-unix-2.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

if(MERVAK_TESTS)
    find_package(GTest REQUIRED)
    # The tests' answers in a content encoding.
    find_package(ZLIB REQUIRED)
endif()
