# Warnings of our own code; system headers stay quiet. They are errors in the
# project's own configurations (scripts/build sets MERVAK_WERROR), not in a
# packager's plain build, where a newer compiler's new warning must not stop it.
option(MERVAK_WERROR "Treat warnings of the project's own code as errors" OFF)

function(mervak_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
        -Wcast-align -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
    if(MERVAK_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # clang 14 warns about GNU statement expressions inside GLib macros.
        target_compile_options(${target} PRIVATE -Wno-gnu-statement-expression -Wno-gnu-zero-variadic-macro-arguments)
    endif()
endfunction()
