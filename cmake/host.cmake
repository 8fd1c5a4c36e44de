# The host build: the programs run over the emulated PC in platform/host.
add_compile_options(-Wall -Wextra)

set(XMSKIT_SANITIZE OFF CACHE BOOL "Build with AddressSanitizer and UndefinedBehaviorSanitizer")
if(XMSKIT_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
endif()

add_subdirectory(platform/host)

function(xmskit_add_program target)
    cmake_parse_arguments(PROGRAM "" "DOS_NAME" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${target} ${PROGRAM_SOURCES})
    target_link_libraries(${target} PRIVATE ${PROGRAM_LIBRARIES} xmskit_startup xmskit_platform)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
