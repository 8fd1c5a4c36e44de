# The public headers: what the package installs into include/xmskit and what
# a program includes as <xmskit/NAME.h>. The tree's own sources keep their
# quoted includes ("XMSManager.h"); for code that includes the package's way,
# the build folder holds include/xmskit with one forwarding header each, and
# the generated version header.

# The library's and the platform interface's headers, on both machines.
set(XMSKIT_PUBLIC_HEADERS
    platform/Break.h
    platform/Console.h
    platform/ConsoleStream.h
    platform/FarMemory.h
    platform/FarPointer.h
    platform/FlatMemory.h
    platform/Heap.h
    platform/Interrupts.h
    platform/LinearAddress.h
    platform/Program.h
    platform/Registers.h
    platform/XMSCodes.h
    platform/XMSMove.h
    xms/XMSDriver.h
    xms/XMSHandle.h
    xms/XMSManager.h)
# The headers that each machine has its own of, under the same name: the
# package installs this machine's into include/xmskit/<machine>, which the
# platform target puts on the include path of whatever links it.
set(XMSKIT_PLATFORM_HEADERS
    platform/${XMSKIT_PLATFORM}/FarCall.h
    platform/${XMSKIT_PLATFORM}/FlatAccess.h)
# The emulated PC's levers for tests: the host alone.
set(XMSKIT_TESTHOOKS_HEADERS
    platform/host/Settings.h
    platform/host/TestHooks.h)

set(XMSKIT_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/include)
configure_file(cmake/Version.h.in ${XMSKIT_INCLUDE_ROOT}/xmskit/Version.h @ONLY)

# An installed header finds the headers it includes beside it, in
# include/xmskit: each must be installed too.
set(installed_names Version.h)
foreach(header IN LISTS XMSKIT_PUBLIC_HEADERS XMSKIT_PLATFORM_HEADERS XMSKIT_TESTHOOKS_HEADERS)
    get_filename_component(name ${header} NAME)
    list(APPEND installed_names ${name})
endforeach()
foreach(header IN LISTS XMSKIT_PUBLIC_HEADERS XMSKIT_PLATFORM_HEADERS XMSKIT_TESTHOOKS_HEADERS)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
        message(FATAL_ERROR "cmake/public-headers.cmake lists ${header}, which is not there: a public header that moved is listed where it is now")
    endif()
    get_filename_component(name ${header} NAME)
    file(CONFIGURE OUTPUT ${XMSKIT_INCLUDE_ROOT}/xmskit/${name}
         CONTENT "#include \"${PROJECT_SOURCE_DIR}/${header}\"\n")
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*" "\\1" included "${line}")
        # A machine's own header lies one folder below the others once
        # installed, and names them as "../NAME.h".
        if(header IN_LIST XMSKIT_PLATFORM_HEADERS)
            if(NOT included MATCHES "^\\.\\./")
                message(FATAL_ERROR "${header} includes \"${included}\": a machine's own header names the public headers as \"../NAME.h\", the folder above it once installed")
            endif()
            string(REGEX REPLACE "^\\.\\./" "" included "${included}")
        endif()
        if(NOT included IN_LIST installed_names)
            message(FATAL_ERROR "${header} includes \"${included}\", which is not a public header: add it to cmake/public-headers.cmake")
        endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${header})
endforeach()
unset(installed_names)
