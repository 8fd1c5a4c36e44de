# Fails the build when a .COM file has outgrown its limit.
file(SIZE ${FILE} size)
get_filename_component(name ${FILE} NAME)
if(size GREATER_EQUAL LIMIT)
    message(FATAL_ERROR "${name} is ${size} bytes, the limit is below ${LIMIT}")
endif()
message(STATUS "${name}: ${size} bytes")
