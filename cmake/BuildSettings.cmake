# The two build-time settings a packager gives, checked when the build is
# configured: a value the launcher would refuse when it runs stops the
# configure with a message that names the setting, instead of building a
# launcher that misbehaves without saying why (with an invalid application
# id no start hands over to the running one; with a refused default server
# a user who set no server has no site).
#
# The rules are not written again here: a small tool built from the
# launcher's own sources (cmake/check_setting.cpp) applies them. It is built
# once per build folder, and again only when one of its files changes.

set(mervak_check_dir ${PROJECT_BINARY_DIR}/setting-check)

# The tool, built from the server check and what it calls: the URL parser,
# the UTF-8 helpers and the error type.
function(mervak_setting_check_tool out)
    file(GLOB sources ${PROJECT_SOURCE_DIR}/core/url/*.cpp)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/core/base/utf8.cpp ${PROJECT_SOURCE_DIR}/core/error/error.cpp
         ${PROJECT_SOURCE_DIR}/core/settings/server_address.cpp ${PROJECT_SOURCE_DIR}/cmake/check_setting.cpp)
    file(GLOB headers ${PROJECT_SOURCE_DIR}/core/url/*.h ${PROJECT_SOURCE_DIR}/core/base/*.h
         ${PROJECT_SOURCE_DIR}/core/error/*.h)
    set(tool ${mervak_check_dir}/check_setting)
    set(fingerprint "")
    foreach(source ${sources} ${headers} ${PROJECT_SOURCE_DIR}/core/settings/server_address.h)
        file(SHA256 ${source} hash)
        string(APPEND fingerprint ${source} ${hash})
    endforeach()
    string(SHA256 fingerprint "${fingerprint}")
    if(NOT EXISTS ${tool} OR NOT fingerprint STREQUAL "${MERVAK_SETTING_CHECK_FINGERPRINT}")
        message(STATUS "Building the check of the build-time settings")
        try_compile(built SOURCES ${sources}
            CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}"
            LINK_LIBRARIES ICU::uc fmt::fmt CURL::libcurl PkgConfig::GLIB
            CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
            OUTPUT_VARIABLE output COPY_FILE ${tool})
        if(NOT built)
            message(FATAL_ERROR "The check of the build-time settings did not build:\n${output}")
        endif()
        set(MERVAK_SETTING_CHECK_FINGERPRINT ${fingerprint} CACHE INTERNAL "Sources of the setting check")
    endif()
    set(${out} ${tool} PARENT_SCOPE)
endfunction()

# Runs the tool on `value`, handed over in a file; `accepted` is true or
# false, `reason` what the launcher says of a refused value.
function(mervak_check_setting tool kind value accepted reason)
    set(file ${mervak_check_dir}/${kind}.txt)
    file(WRITE ${file} "${value}")
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${tool} ${kind} ${file}
        RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE fault)
    if(NOT status MATCHES "^[01]$")
        message(FATAL_ERROR "The check of the build-time settings failed (${status}): ${fault}")
    endif()
    if(status EQUAL 0)
        set(${accepted} TRUE PARENT_SCOPE)
    else()
        set(${accepted} FALSE PARENT_SCOPE)
    endif()
    set(${reason} "${said}" PARENT_SCOPE)
endfunction()

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "MERVAK_APP_ID and MERVAK_DEFAULT_SERVER not checked: cross-compiling without an emulator")
    return()
endif()

mervak_setting_check_tool(tool)

# Every refused setting is said, then the configure stops.
set(refused "")
mervak_check_setting(${tool} app-id "${MERVAK_APP_ID}" accepted reason)
if(NOT accepted)
    string(APPEND refused
        "MERVAK_APP_ID \"${MERVAK_APP_ID}\" is not a valid application id. It follows the "
        "rules of a D-Bus name: two or more elements separated by dots, each of ASCII letters, "
        "digits, \"_\" and \"-\", none starting with a digit, 255 characters at most (for example "
        "\"org.example.Mervak\"). The launcher names its single-instance objects after it: with "
        "an invalid id every start opens a window of its own.\n")
endif()
mervak_check_setting(${tool} server "${MERVAK_DEFAULT_SERVER}" accepted reason)
if(NOT accepted)
    string(APPEND refused
        "MERVAK_DEFAULT_SERVER \"${MERVAK_DEFAULT_SERVER}\" is refused by the launcher's own "
        "server check: ${reason}. Give the site's address as an absolute https URL with a host "
        "(http only for localhost, 127.0.0.1 or [::1]), for example \"https://site.example\".\n")
endif()
if(refused)
    message(FATAL_ERROR "${refused}")
endif()
