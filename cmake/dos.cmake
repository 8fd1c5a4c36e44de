# The DOS build: tiny-model .COM programs (code, data and stack in one 64 KB
# segment, loaded at offset 100h).
if(NOT CMAKE_CXX_FLAGS MATCHES "-m16")
    message(FATAL_ERROR "The dos platform needs the toolchain file cmake/dos-toolchain.cmake (use the dos preset)")
endif()

add_compile_options(-Wall -Wextra)

find_program(XMSKIT_OBJCOPY NAMES objcopy REQUIRED)

# A .COM file must fit in the segment together with its data, heap and
# stack; the programs are held well below that.
set(XMSKIT_DOS_SIZE_LIMIT 16384 CACHE STRING "Largest .COM file the build accepts, in bytes")

add_subdirectory(platform/dos)

function(xmskit_add_program target)
    # BARE: a program of its own instructions alone, without the start-up
    # code and the runtime.
    cmake_parse_arguments(PROGRAM "BARE" "DOS_NAME" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT PROGRAM_DOS_NAME)
        message(FATAL_ERROR "xmskit_add_program(${target}) needs DOS_NAME")
    endif()
    add_executable(${target} ${PROGRAM_SOURCES})
    if(NOT PROGRAM_BARE)
        target_link_libraries(${target} PRIVATE ${PROGRAM_LIBRARIES} xmskit_startup xmskit_platform)
    endif()
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ${target}.elf
        LINK_DEPENDS ${XMSKIT_DOS_LINKER_SCRIPT})
    target_link_options(${target} PRIVATE
        -m16 -nostdlib -static -no-pie
        -Wl,-m,elf_i386 -Wl,--no-warn-rwx-segments -Wl,--build-id=none -Wl,-T,${XMSKIT_DOS_LINKER_SCRIPT} -Wl,--gc-sections
        -Wl,-Map,${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    set(com ${CMAKE_BINARY_DIR}/${PROGRAM_DOS_NAME})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${XMSKIT_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${com}
        COMMAND ${CMAKE_COMMAND} -DFILE=${com} -DLIMIT=${XMSKIT_DOS_SIZE_LIMIT}
                -P ${CMAKE_SOURCE_DIR}/cmake/dos-size-check.cmake
        VERBATIM)
endfunction()

# The key and printer harness of the DOSBox suite is a DOS program too.
xmskit_add_program(dosharness DOS_NAME HARNESS.COM SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/harness.cpp)
xmskit_add_program(dossmoke DOS_NAME SMOKE.COM SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/smoke.cpp)
# Runs a program with its standard error in a file; 8086 code, for the
# machines that the programs refuse.
xmskit_add_program(doserrfile BARE DOS_NAME ERRFILE.COM SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/errfile.cpp)
