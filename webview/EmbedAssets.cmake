# Embedded assets: mervak_embed_assets(<target> <folder> <namespace> <function>)
# adds to <target> a generated source defining
#   const mervak::webview::EmbeddedAssetTable& <namespace>::<function>();
# with every file under <folder> (names starting with "." left out) stored
# brotli-compressed. A missing or empty folder gives an empty table.
add_executable(mervak_embed_tool EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/tools/embed_assets.cpp)
target_link_libraries(mervak_embed_tool PRIVATE PkgConfig::BROTLI)

function(mervak_embed_assets target folder namespace function)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${folder}/*)
    list(FILTER files EXCLUDE REGEX "/\\.[^/]*$")
    list(SORT files)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${function}.cpp)
    add_custom_command(OUTPUT ${out}
        COMMAND mervak_embed_tool ${out} ${folder} ${namespace} ${function} ${files}
        DEPENDS mervak_embed_tool ${files}
        COMMENT "Embedding ${folder}"
        VERBATIM)
    target_sources(${target} PRIVATE ${out})
endfunction()
