# The DOS build: tiny-model .COM programs (code, data and stack in one 64 KB
# segment, loaded at offset 100h).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "The DOS build needs GNU g++ (cmake/dos-toolchain.cmake), not ${CMAKE_CXX_COMPILER_ID}")
endif()

add_compile_options(-Wall -Wextra)

# Our own programs are held well below what the segment allows: the default
# of XMSKIT_DOS_SIZE_LIMIT (cmake/xmskit-program.cmake) in this tree.
set(XMSKIT_DOS_SIZE_DEFAULT 16384)

add_subdirectory(platform/dos)

include(${CMAKE_CURRENT_LIST_DIR}/xmskit-program.cmake)

# The DOS tools of the tests: the suite's harness, and ERRFILE.COM, which the
# package installs for programs' own tests.
add_subdirectory(tests/dos)
