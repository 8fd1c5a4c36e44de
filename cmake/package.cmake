# The xmskit package, as `cmake --install <build> --prefix <prefix>` lays it
# out: the headers in include/xmskit, this build's libraries, the package
# folder lib/cmake/xmskit that find_package(xmskit) reads, the DOS build's
# test tools and the documentation. The programs install from
# xmskit_add_program. The host build and the DOS build may share a prefix:
# each installs its own targets file, the files they share are the same, and
# the package picks the targets of the machine a project is configured for.
include(CMakePackageConfigHelpers)

# The names the package gives the targets; the tree uses them too, so that
# xmskit_add_program reads the same here and in a project of its own.
foreach(part xms platform startup)
    add_library(xmskit::${part} ALIAS xmskit_${part})
    set_target_properties(xmskit_${part} PROPERTIES EXPORT_NAME ${part})
endforeach()
# The headers use C++11 and later; the libraries are built as C++17.
target_compile_features(xmskit_platform PUBLIC cxx_std_17)

set(XMSKIT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/xmskit)
set(XMSKIT_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/xmskit)
set(package_dir ${XMSKIT_INSTALL_CMAKEDIR})
set(headers ${XMSKIT_PUBLIC_HEADERS} ${XMSKIT_INCLUDE_ROOT}/xmskit/Version.h)
if(XMSKIT_PLATFORM STREQUAL "host")
    set(library_dir ${CMAKE_INSTALL_LIBDIR})
    set(exported xmskit_xms xmskit_platform xmskit_startup xmskit_testhooks)
    add_library(xmskit::testhooks ALIAS xmskit_testhooks)
    set_target_properties(xmskit_testhooks PROPERTIES EXPORT_NAME testhooks)
    list(APPEND headers ${XMSKIT_TESTHOOKS_HEADERS})
else()
    # Apart from the host's libraries of the same names.
    set(library_dir ${CMAKE_INSTALL_LIBDIR}/xmskit-dos)
    set(exported xmskit_xms xmskit_platform xmskit_startup)
    install(FILES ${XMSKIT_DOS_LINKER_SCRIPT} DESTINATION ${library_dir})
    install(FILES cmake/dos-toolchain.cmake cmake/xmskit-dos-test.cmake cmake/xmskit-dos-run.cmake
                  cmake/xmskit-dosbox-conf.cmake
            DESTINATION ${package_dir})
    # What a program's own DOS tests need (xmskit_add_dos_test): ERRFILE.COM,
    # the key harness, the DOSBox-X runner with its lock file, so that `npm
    # ci` in that folder installs the emulator (the emulator package itself
    # comes along when the tree has it), and the FreeDOS machines' runner
    # with its power-off program and each driver's FDCONFIG.SYS.
    install(FILES ${XMSKIT_ERRFILE_COM} ${XMSKIT_HARNESS_COM} DESTINATION ${XMSKIT_INSTALL_DATADIR})
    install(PROGRAMS tests/dos/freedos/run.sh DESTINATION ${XMSKIT_INSTALL_DATADIR}/freedos)
    install(FILES tests/dos/freedos/machine.sh ${XMSKIT_POWEROFF_COM}
                  tests/dos/freedos/config/fdconfig-himemx.sys tests/dos/freedos/config/fdconfig-jemmex.sys
            DESTINATION ${XMSKIT_INSTALL_DATADIR}/freedos)
    install(FILES tests/dos/dosbox-x/run.js tests/dos/dosbox-x/crash-rule.js
                  tests/dos/dosbox-x/package.json tests/dos/dosbox-x/package-lock.json
            DESTINATION ${XMSKIT_INSTALL_DATADIR}/dosbox-x)
    install(DIRECTORY tests/dos/dosbox-x/node_modules DESTINATION ${XMSKIT_INSTALL_DATADIR}/dosbox-x
            OPTIONAL USE_SOURCE_PERMISSIONS)
endif()
install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xmskit)
install(FILES ${XMSKIT_PLATFORM_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xmskit/${XMSKIT_PLATFORM})
target_include_directories(xmskit_platform PUBLIC
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/xmskit/${XMSKIT_PLATFORM}>)

install(TARGETS ${exported} EXPORT xmskit-${XMSKIT_PLATFORM}
    ARCHIVE DESTINATION ${library_dir}
    OBJECTS DESTINATION ${library_dir}/startup)
install(EXPORT xmskit-${XMSKIT_PLATFORM} NAMESPACE xmskit:: FILE xmskit-${XMSKIT_PLATFORM}-targets.cmake
    DESTINATION ${package_dir})

configure_package_config_file(cmake/xmskitConfig.cmake.in ${PROJECT_BINARY_DIR}/xmskitConfig.cmake
    INSTALL_DESTINATION ${package_dir}
    PATH_VARS XMSKIT_INSTALL_DATADIR)
# One version file for both machines: a prefix may hold both builds.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/xmskitConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/xmskitConfig.cmake ${PROJECT_BINARY_DIR}/xmskitConfigVersion.cmake
    cmake/xmskit-program.cmake cmake/dos-size-check.cmake
    DESTINATION ${package_dir})
# The reference stands on its own: the example it describes comes along.
install(FILES docs/library.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/primes DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
