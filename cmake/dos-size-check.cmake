# Fails the build when a .COM file has outgrown its limit. The file and the
# linked program it came from are removed, so that the next build makes and
# checks them again instead of taking them for good ones.
file(SIZE ${FILE} size)
get_filename_component(name ${FILE} NAME)
if(size GREATER LIMIT)
    file(REMOVE ${FILE} ${LINKED})
    message(FATAL_ERROR "${name} is ${size} bytes, past the limit of ${LIMIT} bytes (XMSKIT_DOS_SIZE_LIMIT)")
endif()
message(STATUS "${name}: ${size} bytes")
