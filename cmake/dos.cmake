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
xmskit_add_program(dosharness DOS_NAME HARNESS.COM SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/harness.cpp)
xmskit_add_program(dossmoke DOS_NAME SMOKE.COM SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/smoke.cpp)
