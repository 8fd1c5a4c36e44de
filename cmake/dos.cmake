# The DOS build: tiny-model .COM programs (code, data and stack in one 64 KB
# segment, loaded at offset 100h).
if(NOT CMAKE_CXX_FLAGS MATCHES "-m16")
    message(FATAL_ERROR "The dos platform needs the toolchain file cmake/dos-toolchain.cmake (use the dos preset)")
endif()

add_compile_options(-Wall -Wextra)

# Our own programs are held well below what the segment allows.
set(XMSKIT_DOS_SIZE_LIMIT 16384 CACHE STRING "Largest .COM file the build accepts, in bytes")

add_subdirectory(platform/dos)

include(${CMAKE_CURRENT_LIST_DIR}/xmskit-program.cmake)

# The key and printer harness of the DOSBox suite is a DOS program too.
xmskit_add_program(dosharness DOS_NAME HARNESS.COM SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/harness.cpp
    LIBRARIES xmskit_xms)
xmskit_add_program(dossmoke DOS_NAME SMOKE.COM SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/smoke.cpp)
# Runs a program with its standard error in a file. It is 8086 code of its
# own, for the machines that the programs refuse, so neither the start-up
# code nor the runtime is linked: only what makes a .COM image of it.
add_executable(doserrfile ${CMAKE_SOURCE_DIR}/tests/dos/errfile.cpp)
target_link_options(doserrfile PRIVATE $<TARGET_PROPERTY:xmskit_startup,INTERFACE_LINK_OPTIONS>)
set_target_properties(doserrfile PROPERTIES OUTPUT_NAME doserrfile.elf LINK_DEPENDS ${XMSKIT_DOS_LINKER_SCRIPT})
add_custom_command(TARGET doserrfile POST_BUILD
    COMMAND ${XMSKIT_OBJCOPY} -O binary $<TARGET_FILE:doserrfile> ${CMAKE_BINARY_DIR}/ERRFILE.COM
    VERBATIM)
