# The machine's own g++ in 16-bit mode: 32-bit code with size prefixes that
# runs in real mode on a 386 or later. Nothing of the host's C or C++ runtime
# is linked; the runtime in platform/dos stands in for it.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

find_program(XMSKIT_DOS_CXX NAMES g++ REQUIRED)
set(CMAKE_CXX_COMPILER ${XMSKIT_DOS_CXX})

# The compiler check cannot link a program without our start-up code.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics -fcheck-new -fomit-frame-pointer -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections")

# Installed with the kit (in lib/cmake/xmskit of a prefix), the file makes
# find_package(xmskit) look in the kit's own prefix first.
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/xmskit-dos-targets.cmake")
    get_filename_component(_xmskit_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
    list(PREPEND CMAKE_PREFIX_PATH "${_xmskit_prefix}")
endif()
