# find_package(xmskit CONFIG): the XMS library and the platform of the
# machine that the project is configured for. Configured with the kit's DOS
# toolchain file (lib/cmake/xmskit/dos-toolchain.cmake), that is DOS;
# otherwise the host and its emulated PC.
#
# Targets: xmskit::xms (XMSManager, XMSHandle), xmskit::platform (the
# console, far memory, the free store, Program.h), xmskit::startup (the
# start-up code that calls programMain), and on the host xmskit::testhooks
# (the emulated PC's levers for tests, TestHooks.h). Function:
# xmskit_add_program (xmskit-program.cmake). Variable: XMSKIT_PLATFORM,
# host or dos.
get_filename_component(_xmskit_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(CMAKE_CXX_FLAGS MATCHES "-m16")
    set(XMSKIT_PLATFORM dos)
else()
    set(XMSKIT_PLATFORM host)
endif()

if(NOT EXISTS "${CMAKE_CURRENT_LIST_DIR}/xmskit-${XMSKIT_PLATFORM}-targets.cmake")
    if(XMSKIT_PLATFORM STREQUAL "dos")
        set(xmskit_NOT_FOUND_MESSAGE
            "${_xmskit_prefix} holds no DOS build of xmskit: install one there with cmake --install build/dos --prefix ${_xmskit_prefix}")
    else()
        set(xmskit_NOT_FOUND_MESSAGE
            "${_xmskit_prefix} holds only the DOS build of xmskit: configure with -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/dos-toolchain.cmake, or install the host build there")
    endif()
    set(xmskit_FOUND FALSE)
    unset(_xmskit_prefix)
    return()
endif()
unset(_xmskit_prefix)

if(NOT TARGET xmskit::xms)
    include("${CMAKE_CURRENT_LIST_DIR}/xmskit-${XMSKIT_PLATFORM}-targets.cmake")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/xmskit-program.cmake")
