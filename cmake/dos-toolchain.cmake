# The DOS machine: the machine's own g++ (and gcc for C sources) in 16-bit
# mode, 32-bit code with size prefixes that runs in real mode on a 386 or
# later. Nothing of the host's C or C++ runtime is linked; the runtime in
# platform/dos stands in for it.
#
# This file says which machine a build is for: CMAKE_SYSTEM_NAME is DOS, and
# XMSKIT_DOS_TOOLCHAIN is true, which the kit's tree and its package read (a
# build folder first configured with an older copy of this file keeps the
# system name it had then; the variable is set at every configure). The code generation flags themselves
# (-m16 and the rest) are options of the target xmskit::platform, so every
# program and library that links it gets them whatever CMAKE_CXX_FLAGS or
# CMAKE_C_FLAGS hold.
set(CMAKE_SYSTEM_NAME DOS)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(XMSKIT_DOS_TOOLCHAIN TRUE)

find_program(XMSKIT_DOS_CXX NAMES g++ REQUIRED)
find_program(XMSKIT_DOS_CC NAMES gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${XMSKIT_DOS_CXX})
set(CMAKE_C_COMPILER ${XMSKIT_DOS_CC})

# The compiler check cannot link a program without our start-up code.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# A .COM file has 64 KB for everything: small code unless the project says
# otherwise.
set(CMAKE_CXX_FLAGS_INIT "-Os")
set(CMAKE_C_FLAGS_INIT "-Os")

# Installed with the kit (in the package folder of a prefix), the file makes
# find_package(xmskit) take the package beside it first.
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/xmskit-dos-targets.cmake")
    list(PREPEND CMAKE_PREFIX_PATH "${CMAKE_CURRENT_LIST_DIR}")
endif()
