# The xmskit package, as `cmake --install <build> --prefix <prefix>` lays it
# out: the headers in include/xmskit, this build's libraries, and
# lib/cmake/xmskit, which find_package(xmskit CONFIG) reads. The host build
# and the DOS build may share a prefix; each installs its own targets file,
# and the package picks the one of the machine a project is configured for.

# The names the package gives the targets; the tree uses them too, so that
# xmskit_add_program reads the same here and in a project of its own.
foreach(part xms platform startup)
    add_library(xmskit::${part} ALIAS xmskit_${part})
    set_target_properties(xmskit_${part} PROPERTIES EXPORT_NAME ${part})
endforeach()
# The headers use C++11 and later; the libraries are built as C++17.
target_compile_features(xmskit_platform PUBLIC cxx_std_17)

set(package_dir lib/cmake/xmskit)
if(XMSKIT_PLATFORM STREQUAL "host")
    set(library_dir lib)
    set(exported xmskit_xms xmskit_platform xmskit_startup xmskit_testhooks)
    add_library(xmskit::testhooks ALIAS xmskit_testhooks)
    set_target_properties(xmskit_testhooks PROPERTIES EXPORT_NAME testhooks)
    install(FILES platform/host/TestHooks.h platform/host/Settings.h DESTINATION include/xmskit/testhooks)
else()
    # Apart from the host's libraries of the same names.
    set(library_dir lib/xmskit-dos)
    set(exported xmskit_xms xmskit_platform xmskit_startup)
    install(FILES ${XMSKIT_DOS_LINKER_SCRIPT} DESTINATION ${library_dir})
    install(FILES cmake/dos-toolchain.cmake DESTINATION ${package_dir})
endif()

# Every header of the library and of the platform interface is public.
file(GLOB public_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.h ${CMAKE_SOURCE_DIR}/xms/*.h)
install(FILES ${public_headers} DESTINATION include/xmskit)

install(TARGETS ${exported} EXPORT xmskit-${XMSKIT_PLATFORM}
    ARCHIVE DESTINATION ${library_dir}
    OBJECTS DESTINATION ${library_dir}/startup)
install(EXPORT xmskit-${XMSKIT_PLATFORM} NAMESPACE xmskit:: FILE xmskit-${XMSKIT_PLATFORM}-targets.cmake
    DESTINATION ${package_dir})
install(FILES cmake/xmskitConfig.cmake cmake/xmskit-program.cmake cmake/dos-size-check.cmake
    DESTINATION ${package_dir})
