# Makes XMSKIT.ZIP (cmake/release.cmake): cmake -DCOMS=... -DREADME_PARTS=...
# -DLSM=... -DLICENSE=... -DVERSION=... -DDATE=... -DSTAGE=... -DZIP=... -P
# dos-release.cmake. The files are laid out in STAGE, then zipped.
cmake_minimum_required(VERSION 3.25)

# DOS text: CR LF line ends, nothing but printable ASCII besides.
function(write_dos_text path text)
    string(REPLACE "\r\n" "\n" text "${text}")
    if(text MATCHES "[^\n -~]")
        message(FATAL_ERROR "${path}: a DOS text must be plain ASCII (a byte outside 20h to 7Eh)")
    endif()
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${STAGE}/${path}" "${text}")
endfunction()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/APPINFO" "${STAGE}/BIN" "${STAGE}/DOC/XMSKIT")

file(READ "${LSM}" lsm)
string(CONFIGURE "${lsm}" lsm @ONLY)
write_dos_text(APPINFO/XMSKIT.LSM "${lsm}")

set(readme "")
foreach(part IN LISTS README_PARTS)
    if(NOT EXISTS "${part}")
        get_filename_component(name "${part}" NAME)
        message(FATAL_ERROR "docs/dos/${name} is missing: every program in the DOS release has its part of README.TXT there")
    endif()
    file(READ "${part}" text)
    string(APPEND readme "${text}")
endforeach()
string(CONFIGURE "${readme}" readme @ONLY)
write_dos_text(DOC/XMSKIT/README.TXT "${readme}")

file(READ "${LICENSE}" license)
write_dos_text(DOC/XMSKIT/LICENSE.TXT "${license}")

set(entries APPINFO/XMSKIT.LSM)
foreach(com IN LISTS COMS)
    get_filename_component(name "${com}" NAME)
    file(COPY "${com}" DESTINATION "${STAGE}/BIN")
    list(APPEND entries BIN/${name})
endforeach()
list(APPEND entries DOC/XMSKIT/LICENSE.TXT DOC/XMSKIT/README.TXT)

# Every folder and file name 8.3, upper case, as DOS keeps them.
foreach(entry IN LISTS entries)
    string(REPLACE "/" ";" names "${entry}")
    foreach(name IN LISTS names)
        if(NOT name MATCHES "^[A-Z0-9_-]+(\\.[A-Z0-9_-]+)?$")
            message(FATAL_ERROR "${entry}: ${name} is no upper-case 8.3 DOS name")
        endif()
        string(REGEX MATCH "^[^.]*" base "${name}")
        string(REGEX MATCH "[.].*$" extension "${name}")
        string(LENGTH "${base}" base_length)
        string(LENGTH "${extension}" extension_length)
        if(base_length GREATER 8 OR extension_length GREATER 4)
            message(FATAL_ERROR "${entry}: ${name} is no upper-case 8.3 DOS name")
        endif()
    endforeach()
endforeach()

# The release date as every file's time, so that the same sources make the
# same archive.
file(REMOVE "${ZIP}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${ZIP}" --format=zip "--mtime=${DATE} 00:00:00" -- ${entries}
    WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the archive ${ZIP} could not be made")
endif()
list(LENGTH entries count)
message(STATUS "XMSKIT.ZIP: ${count} files")
