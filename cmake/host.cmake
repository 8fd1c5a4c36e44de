# The host build: the programs run over the emulated PC in platform/host.
add_compile_options(-Wall -Wextra)

set(XMSKIT_SANITIZE OFF CACHE BOOL "Build with AddressSanitizer and UndefinedBehaviorSanitizer")
if(XMSKIT_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
endif()

add_subdirectory(platform/host)

include(${CMAKE_CURRENT_LIST_DIR}/xmskit-program.cmake)
