# Writes a C++ source defining `std::string_view <NAME>()` with the bytes of
# a text file, so that a script ships inside the executable.
#   cmake -DIN=<file> -DOUT=<source> -DNAME=<qualified function> -P EmbedText.cmake
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "::[^:]*$" "" namespace "${NAME}")
string(REGEX REPLACE "^.*::" "" function "${NAME}")
file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; do not edit.
#include <string_view>
namespace ${namespace} {
namespace {
const unsigned char kBytes[] = {${bytes} 0x00};
}
std::string_view ${function}() { return {reinterpret_cast<const char*>(kBytes), sizeof kBytes - 1}; }
}
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
