# Warnings are errors in our own code only; system headers stay quiet.
function(mervak_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
        -Wcast-align -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # clang 14 warns about GNU statement expressions inside GLib macros.
        target_compile_options(${target} PRIVATE -Wno-gnu-statement-expression -Wno-gnu-zero-variadic-macro-arguments)
    endif()
endfunction()

# A library of every .cpp in the given folders (not main.cpp), or an
# interface library while a folder holds no sources yet.
function(mervak_library name)
    set(sources)
    foreach(dir ${ARGN})
        file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
        list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
        list(APPEND sources ${found})
    endforeach()
    if(sources)
        add_library(${name} STATIC ${sources})
        mervak_warnings(${name})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
        set(${name}_SCOPE PUBLIC PARENT_SCOPE)
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
        set(${name}_SCOPE INTERFACE PARENT_SCOPE)
    endif()
endfunction()
