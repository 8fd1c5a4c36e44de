# The web page (web/), run at the end of the top folder like release.cmake.
#
# DOS build: the target `web` (not part of `all`) makes the page from every
# program of the kit, each one's part of the release's README.TXT and the npm
# package "emulators" pinned in web/package-lock.json (scripts/install-deps.sh
# runs npm ci there):
#
#   web/        the page for any static server (node web/serve.js build/dos/web)
#   web-file/   the same page for a folder opened from disk, the emulator inline
#
# Host build with tests: web_table_texts, which gives the page's browser test
# the table of cases' texts as DOSBox-X shows them.
if(NOT PROJECT_IS_TOP_LEVEL)
    return()
endif()

if(XMSKIT_PLATFORM STREQUAL "host")
    if(XMSKIT_TESTS)
        add_executable(web_table_texts ${PROJECT_SOURCE_DIR}/web/tests/table_texts.cpp)
        target_link_libraries(web_table_texts PRIVATE xmskit_case_table)
    endif()
    return()
endif()

find_program(XMSKIT_NODE node)
set(web_source ${PROJECT_SOURCE_DIR}/web)
set(web_emulators ${web_source}/node_modules/emulators/dist)
get_property(web_programs GLOBAL PROPERTY XMSKIT_PROGRAMS)
set(web_program_args "")
set(web_depends "")
foreach(program IN LISTS web_programs)
    get_target_property(com ${program} XMSKIT_COM_FILE)
    list(APPEND web_program_args "${com}=${PROJECT_SOURCE_DIR}/docs/dos/${program}.txt")
    list(APPEND web_depends ${PROJECT_SOURCE_DIR}/docs/dos/${program}.txt)
endforeach()
file(GLOB web_page_sources CONFIGURE_DEPENDS ${web_source}/src/*)

# The page's machine. DOS stays out of the HMA (dos=low) so that the programs
# can have it. LPT1 is a printer that is always ready and keeps what it gets
# in capture/. The autoexec never clears the screen: CLS crashes this build
# of DOSBox-X.
include(${PROJECT_SOURCE_DIR}/cmake/xmskit-dosbox-conf.cmake)
xmskit_dosbox_conf(web_conf MACHINE dosbox-x STARTBANNER false DOS low,noumb PARALLEL1 file QUIET
                   COMMAND "type WELCOME.TXT")
set(web_conf_file ${PROJECT_BINARY_DIR}/web-dosbox.conf)
# Written again only when it changes, so that a new configure alone does not
# build the page again.
set(web_conf_before "")
if(EXISTS ${web_conf_file})
    file(READ ${web_conf_file} web_conf_before)
endif()
if(NOT web_conf_before STREQUAL web_conf)
    file(WRITE ${web_conf_file} "${web_conf}")
endif()

set(web_out ${PROJECT_BINARY_DIR}/web)
set(web_file_out ${PROJECT_BINARY_DIR}/web-file)
add_custom_command(OUTPUT ${web_out}/index.html ${web_file_out}/index.html
    COMMAND ${XMSKIT_NODE} ${web_source}/build.js --out ${web_out} --file-out ${web_file_out}
            --emulators ${web_emulators} --readme ${PROJECT_BINARY_DIR}/release/DOC/XMSKIT/README.TXT
            --version ${PROJECT_VERSION} --dosbox-conf ${web_conf_file} ${web_program_args}
    DEPENDS ${web_programs} ${web_conf_file} ${XMSKIT_RELEASE_ZIP} ${web_depends} ${web_page_sources}
            ${web_source}/build.js ${web_source}/package-lock.json
    COMMENT "The web page: ${web_out} and, to open from a folder, ${web_file_out}"
    VERBATIM)
add_custom_target(web DEPENDS ${web_out}/index.html ${web_file_out}/index.html)
add_dependencies(web release)
