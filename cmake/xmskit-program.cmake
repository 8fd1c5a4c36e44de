# xmskit_add_program(<target> DOS_NAME <NAME.COM> SOURCES <source>... [LIBRARIES <library>...] [NO_INSTALL])
#
# One program for both machines. Built for the host, <target> is an
# executable over the emulated PC; built with the DOS toolchain, <target> is
# linked as a tiny-model image and turned into <NAME.COM>. Either lands in the
# top of the project's build folder, and `cmake --install` puts it into the
# prefix: the host program into bin/ (CMAKE_INSTALL_BINDIR), the .COM file
# into the DOS folder XMSKIT_INSTALL_DOSDIR (share/dos). NO_INSTALL leaves a
# program out of the install, e.g. a tool of its tests. The sources define
# programMain (Program.h); the start-up code and the platform are linked in
# here. C sources (.c) build too, on both machines, in a project that enables
# C.
#
# The installed programs are listed, in the order made, in the global property
# XMSKIT_PROGRAMS (targets); each target has XMSKIT_DOS_NAME and, on DOS,
# XMSKIT_COM_FILE (the .COM file's path).
#
# This file serves the kit's own tree and, installed, every program built
# against the xmskit package. It expects XMSKIT_PLATFORM (host or dos) and the
# targets xmskit::platform and xmskit::startup; the DOS platform target brings
# the compile options of 16-bit code, the DOS start-up target the link
# options and the linker script of a .COM file.
include(GNUInstallDirs)

set_property(GLOBAL PROPERTY XMSKIT_PROGRAM_PLATFORM ${XMSKIT_PLATFORM})
set_property(GLOBAL PROPERTY XMSKIT_SIZE_CHECK_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/dos-size-check.cmake")

set(XMSKIT_INSTALL_DOSDIR "${CMAKE_INSTALL_DATADIR}/dos" CACHE PATH
    "Where cmake --install puts the DOS programs (.COM), relative to the prefix")

if(XMSKIT_PLATFORM STREQUAL "dos")
    find_program(XMSKIT_OBJCOPY NAMES objcopy REQUIRED)
    # The file holds at most the 64 KB segment less the 256-byte program
    # segment prefix and the 4 KB the start-up code keeps for the stack
    # (61,184 bytes); a project may hold its programs to a smaller budget,
    # and the kit's tree does (XMSKIT_DOS_SIZE_DEFAULT). Whether code, data,
    # heap and stack fit in the segment together is checked at link time.
    if(NOT DEFINED XMSKIT_DOS_SIZE_DEFAULT)
        set(XMSKIT_DOS_SIZE_DEFAULT 61184)
    endif()
    set(XMSKIT_DOS_SIZE_LIMIT ${XMSKIT_DOS_SIZE_DEFAULT} CACHE STRING "Largest .COM file the build accepts, in bytes")
endif()

function(xmskit_add_program target)
    cmake_parse_arguments(PROGRAM "NO_INSTALL" "DOS_NAME" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT PROGRAM_DOS_NAME)
        message(FATAL_ERROR "xmskit_add_program(${target}) needs DOS_NAME, the name of its .COM file")
    endif()
    string(LENGTH "${PROGRAM_DOS_NAME}" name_length)
    if(NOT PROGRAM_DOS_NAME MATCHES "^[A-Z0-9_-]+\\.COM$" OR name_length GREATER 12)
        message(FATAL_ERROR "xmskit_add_program(${target}): DOS_NAME ${PROGRAM_DOS_NAME} is not a DOS name: up to 8 capital letters, digits, - or _, then .COM")
    endif()
    if(NOT PROGRAM_SOURCES)
        message(FATAL_ERROR "xmskit_add_program(${target}) needs SOURCES")
    endif()
    # A source of a language the project did not enable would be left out of
    # the build without a word, and the link would fail far from the cause.
    get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    foreach(source IN LISTS PROGRAM_SOURCES)
        if(source MATCHES "\\.c$" AND NOT "C" IN_LIST languages)
            message(FATAL_ERROR "xmskit_add_program(${target}): ${source} is a C source, and the project does not enable C: project(<name> LANGUAGES C CXX)")
        endif()
    endforeach()
    get_property(platform GLOBAL PROPERTY XMSKIT_PROGRAM_PLATFORM)
    add_executable(${target} ${PROGRAM_SOURCES})
    target_link_libraries(${target} PRIVATE ${PROGRAM_LIBRARIES} xmskit::startup xmskit::platform)
    set_target_properties(${target} PROPERTIES XMSKIT_DOS_NAME ${PROGRAM_DOS_NAME})
    if(NOT PROGRAM_NO_INSTALL)
        set_property(GLOBAL APPEND PROPERTY XMSKIT_PROGRAMS ${target})
    endif()
    if(NOT platform STREQUAL "dos")
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
        if(NOT PROGRAM_NO_INSTALL)
            install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        endif()
        return()
    endif()

    # The linked image is an ELF file on the way to the .COM file; the .COM
    # file is what installs.
    get_property(size_check GLOBAL PROPERTY XMSKIT_SIZE_CHECK_SCRIPT)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target}.elf SUFFIX "")
    target_link_options(${target} PRIVATE -Wl,-Map,${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    set(com ${PROJECT_BINARY_DIR}/${PROGRAM_DOS_NAME})
    set_target_properties(${target} PROPERTIES XMSKIT_COM_FILE ${com})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${XMSKIT_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${com}
        COMMAND ${CMAKE_COMMAND} -DFILE=${com} -DLINKED=$<TARGET_FILE:${target}> -DLIMIT=${XMSKIT_DOS_SIZE_LIMIT}
                -P ${size_check}
        VERBATIM)
    if(NOT PROGRAM_NO_INSTALL)
        install(FILES ${com} DESTINATION ${XMSKIT_INSTALL_DOSDIR})
    endif()
endfunction()
