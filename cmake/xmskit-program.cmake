# xmskit_add_program(<target> DOS_NAME <NAME.COM> SOURCES <source>... [LIBRARIES <library>...])
#
# One program for both machines. Built for the host, <target> is an
# executable over the emulated PC; built with the DOS toolchain, <target> is
# linked as a tiny-model image and turned into <NAME.COM>. Either lands in the
# top of the build folder. The sources define programMain (Program.h); the
# start-up code and the platform are linked in here.
#
# This file serves the kit's own tree and, installed, every program built
# against the xmskit package. It expects XMSKIT_PLATFORM (host or dos) and the
# targets xmskit::platform and xmskit::startup; the DOS start-up target brings
# the link options and the linker script of a .COM file.

set_property(GLOBAL PROPERTY XMSKIT_PROGRAM_PLATFORM ${XMSKIT_PLATFORM})
set_property(GLOBAL PROPERTY XMSKIT_SIZE_CHECK_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/dos-size-check.cmake")

if(XMSKIT_PLATFORM STREQUAL "dos")
    find_program(XMSKIT_OBJCOPY NAMES objcopy REQUIRED)
    # The file itself may hold at most this much. Whether code, data, heap
    # and stack fit in the 64 KB segment together is checked at link time.
    set(XMSKIT_DOS_SIZE_LIMIT 61184 CACHE STRING "Largest .COM file the build accepts, in bytes")
endif()

function(xmskit_add_program target)
    cmake_parse_arguments(PROGRAM "" "DOS_NAME" "SOURCES;LIBRARIES" ${ARGN})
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
    get_property(platform GLOBAL PROPERTY XMSKIT_PROGRAM_PLATFORM)
    add_executable(${target} ${PROGRAM_SOURCES})
    target_link_libraries(${target} PRIVATE ${PROGRAM_LIBRARIES} xmskit::startup xmskit::platform)
    if(NOT platform STREQUAL "dos")
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
        return()
    endif()

    get_property(size_check GLOBAL PROPERTY XMSKIT_SIZE_CHECK_SCRIPT)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target}.elf)
    target_link_options(${target} PRIVATE -Wl,-Map,${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    set(com ${CMAKE_BINARY_DIR}/${PROGRAM_DOS_NAME})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${XMSKIT_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${com}
        COMMAND ${CMAKE_COMMAND} -DFILE=${com} -DLINKED=$<TARGET_FILE:${target}> -DLIMIT=${XMSKIT_DOS_SIZE_LIMIT}
                -P ${size_check}
        VERBATIM)
endfunction()
