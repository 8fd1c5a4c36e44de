# The one writer of a DOSBox configuration, for DOSBox 0.74 and DOSBox-X:
# the DOS suite, the DOS tests of xmskit_add_dos_test, the DOS benchmark and
# the web page all have theirs written here.
#
# In a CMake script or project:
#
#   include(xmskit-dosbox-conf.cmake)
#   xmskit_dosbox_conf(VARIABLE MACHINE dosbox|dosbox-x COMMAND LINE
#                      [FOLDER FOLDER] [MEMORY MB] [XMS true|false] [CYCLES max|"fixed N"]
#                      [CPUTYPE TYPE] [CORE CORE] [DOS PLACE] [SDL_OUTPUT OUTPUT]
#                      [STARTBANNER true|false] [PARALLEL1 DEVICE] [QUIET])
#
# From anywhere else, the same as variables, the configuration written to
# OUT (/dev/stdout for a pipe):
#
#   cmake -DMACHINE=dosbox -DCOMMAND=... [-DMEMORY=...] ... -DOUT=FILE -P xmskit-dosbox-conf.cmake
#
# Each setting left out is a line left out, but for MEMORY (16), XMS (true)
# and CYCLES (max: as fast as the host allows; at the default cycles a
# headless emulator runs a program far slower than a PC). EMS is always off:
# it would take part of the extended memory, and without it the drivers
# report memsize - 1 MB - 64 KB free. DOSBox mounts C: by its path (FOLDER)
# and ends at the autoexec's exit; DOSBox-X's runners put their folder on C:
# themselves and see the end of the autoexec, which an exit would keep them
# from seeing. QUIET runs the autoexec without echo (the page's screen).
cmake_minimum_required(VERSION 3.25)

function(xmskit_dosbox_conf variable)
    cmake_parse_arguments(PARSE_ARGV 1 CONF "QUIET"
        "MACHINE;COMMAND;FOLDER;MEMORY;XMS;CYCLES;CPUTYPE;CORE;DOS;SDL_OUTPUT;STARTBANNER;PARALLEL1" "")
    if(CONF_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "xmskit_dosbox_conf: unknown arguments ${CONF_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT CONF_MACHINE STREQUAL "dosbox" AND NOT CONF_MACHINE STREQUAL "dosbox-x")
        message(FATAL_ERROR "xmskit_dosbox_conf: MACHINE is dosbox or dosbox-x, not \"${CONF_MACHINE}\"")
    endif()
    if(CONF_MACHINE STREQUAL "dosbox" AND "${CONF_FOLDER}" STREQUAL "")
        message(FATAL_ERROR "xmskit_dosbox_conf: DOSBox needs the FOLDER it mounts as C:")
    endif()
    foreach(default MEMORY=16 XMS=true CYCLES=max)
        string(REPLACE "=" ";" default "${default}")
        list(GET default 0 name)
        if("${CONF_${name}}" STREQUAL "")
            list(GET default 1 CONF_${name})
        endif()
    endforeach()
    # Each line as section|key|value, in their order; a line without a value
    # is left out, and a section without a line.
    set(lines
        "sdl|output|${CONF_SDL_OUTPUT}"
        "dosbox|memsize|${CONF_MEMORY}" "dosbox|startbanner|${CONF_STARTBANNER}"
        "cpu|cycles|${CONF_CYCLES}" "cpu|cputype|${CONF_CPUTYPE}" "cpu|core|${CONF_CORE}"
        "config|dos|${CONF_DOS}"
        "dos|xms|${CONF_XMS}" "dos|ems|false" "dos|umb|false"
        "parallel|parallel1|${CONF_PARALLEL1}")
    set(conf "")
    set(section "")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "^([^|]*)[|]([^|]*)[|](.*)$" line "${line}")
        if("${CMAKE_MATCH_3}" STREQUAL "")
            continue()
        endif()
        if(NOT "${CMAKE_MATCH_1}" STREQUAL "${section}")
            set(section ${CMAKE_MATCH_1})
            string(APPEND conf "[${section}]\n")
        endif()
        string(APPEND conf "${CMAKE_MATCH_2}=${CMAKE_MATCH_3}\n")
    endforeach()
    string(APPEND conf "[autoexec]\n")
    set(quiet "")
    if(CONF_QUIET)
        string(APPEND conf "@echo off\n")
        set(quiet " > NUL")
    endif()
    if(CONF_MACHINE STREQUAL "dosbox")
        string(APPEND conf "mount c \"${CONF_FOLDER}\"${quiet}\n")
    else()
        string(APPEND conf "mount c .${quiet}\n")
    endif()
    string(APPEND conf "c:\n${CONF_COMMAND}\n")
    if(CONF_MACHINE STREQUAL "dosbox")
        string(APPEND conf "exit\n")
    endif()
    set(${variable} "${conf}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT DEFINED OUT)
        message(FATAL_ERROR "xmskit-dosbox-conf.cmake: -DOUT=FILE names where the configuration goes")
    endif()
    set(quiet "")
    if(QUIET)
        set(quiet QUIET)
    endif()
    xmskit_dosbox_conf(conf ${quiet}
        MACHINE "${MACHINE}" COMMAND "${COMMAND}" FOLDER "${FOLDER}" MEMORY "${MEMORY}" XMS "${XMS}"
        CYCLES "${CYCLES}" CPUTYPE "${CPUTYPE}" CORE "${CORE}" DOS "${DOS}" SDL_OUTPUT "${SDL_OUTPUT}"
        STARTBANNER "${STARTBANNER}" PARALLEL1 "${PARALLEL1}")
    file(WRITE "${OUT}" "${conf}")
endif()
