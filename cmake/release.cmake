# Run at the end of the top folder, once every program of the tree is known
# (XMSKIT_PROGRAMS, filled by xmskit_add_program): the DOS build's target
# `release` makes XMSKIT.ZIP in the build folder, the package layout of
# FreeDOS that its package manager installs and that a person can unpack
# onto a disk:
#
#   APPINFO\XMSKIT.LSM      the package's description (docs/dos/XMSKIT.LSM.in)
#   BIN\*.COM               every program of the kit
#   DOC\XMSKIT\README.TXT   usage, exit statuses and needs of each program
#   DOC\XMSKIT\LICENSE.TXT  the licence
#
# Texts in CR LF, every name 8.3 and upper case (cmake/dos-release.cmake
# checks both), zipped with deflate by CMake's own archiver.
if(NOT XMSKIT_PLATFORM STREQUAL "dos" OR NOT PROJECT_IS_TOP_LEVEL)
    return()
endif()

get_property(programs GLOBAL PROPERTY XMSKIT_PROGRAMS)
set(coms "")
set(readme_parts ${PROJECT_SOURCE_DIR}/docs/dos/readme-head.txt)
foreach(program IN LISTS programs)
    get_target_property(com ${program} XMSKIT_COM_FILE)
    list(APPEND coms ${com})
    # Each program has its part of README.TXT; a missing one fails the
    # release, which names it.
    list(APPEND readme_parts ${PROJECT_SOURCE_DIR}/docs/dos/${program}.txt)
endforeach()
list(APPEND readme_parts ${PROJECT_SOURCE_DIR}/docs/dos/readme-tail.txt)
# A part not written yet is no dependency (the release then fails and names
# it); a new file in docs/dos configures again.
set(present_parts "")
foreach(part IN LISTS readme_parts)
    if(EXISTS ${part})
        list(APPEND present_parts ${part})
    endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/dos)

set(XMSKIT_RELEASE_ZIP ${PROJECT_BINARY_DIR}/XMSKIT.ZIP)
add_custom_command(OUTPUT ${XMSKIT_RELEASE_ZIP}
    COMMAND ${CMAKE_COMMAND} "-DCOMS=${coms}" "-DREADME_PARTS=${readme_parts}"
            -DLSM=${PROJECT_SOURCE_DIR}/docs/dos/XMSKIT.LSM.in -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
            -DVERSION=${PROJECT_VERSION} -DDATE=${XMSKIT_RELEASE_DATE}
            -DSTAGE=${PROJECT_BINARY_DIR}/release -DZIP=${XMSKIT_RELEASE_ZIP}
            -P ${PROJECT_SOURCE_DIR}/cmake/dos-release.cmake
    DEPENDS ${programs} ${PROJECT_SOURCE_DIR}/cmake/dos-release.cmake ${PROJECT_SOURCE_DIR}/docs/dos/XMSKIT.LSM.in
            ${PROJECT_SOURCE_DIR}/LICENSE ${present_parts}
    VERBATIM)
add_custom_target(release DEPENDS ${XMSKIT_RELEASE_ZIP})
