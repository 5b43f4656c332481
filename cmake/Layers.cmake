# The layers of the tree and the rule between them: a library's include path
# names its own folder only, and the headers of another folder come with the
# library that owns it, through target_link_libraries. A file that includes a
# header of a layer its library does not link (a layer above it) does not
# build.
#
#   mervak_layer(<target> <folder> [RECURSE] [EXCLUDE <regex>...])
#
# makes <target> a static library of the .cpp files of <folder> (relative to
# the source root; with RECURSE, of its sub-folders too), or an interface
# library when the folder has none. Its include root is a folder of the build
# tree holding one link, <folder>, to the sources, so that its headers are
# named from the source root ("core/url/url.h") and nothing else is visible.
function(mervak_layer name folder)
    cmake_parse_arguments(arg "RECURSE" "" "EXCLUDE" ${ARGN})
    if(arg_RECURSE)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    else()
        file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    endif()
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    foreach(pattern ${arg_EXCLUDE})
        list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()

    set(root ${PROJECT_BINARY_DIR}/include/${name})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)

    if(sources)
        add_library(${name} STATIC ${sources})
        mervak_warnings(${name})
        target_include_directories(${name} PUBLIC ${root})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${root})
    endif()
endfunction()
