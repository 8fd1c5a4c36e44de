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
    set(conf "")
    if(NOT "${CONF_SDL_OUTPUT}" STREQUAL "")
        string(APPEND conf "[sdl]\noutput=${CONF_SDL_OUTPUT}\n")
    endif()
    string(APPEND conf "[dosbox]\nmemsize=${CONF_MEMORY}\n")
    if(NOT "${CONF_STARTBANNER}" STREQUAL "")
        string(APPEND conf "startbanner=${CONF_STARTBANNER}\n")
    endif()
    string(APPEND conf "[cpu]\ncycles=${CONF_CYCLES}\n")
    foreach(key cputype core)
        string(TOUPPER ${key} name)
        if(NOT "${CONF_${name}}" STREQUAL "")
            string(APPEND conf "${key}=${CONF_${name}}\n")
        endif()
    endforeach()
    if(NOT "${CONF_DOS}" STREQUAL "")
        string(APPEND conf "[config]\ndos=${CONF_DOS}\n")
    endif()
    string(APPEND conf "[dos]\nxms=${CONF_XMS}\nems=false\numb=false\n")
    if(NOT "${CONF_PARALLEL1}" STREQUAL "")
        string(APPEND conf "[parallel]\nparallel1=${CONF_PARALLEL1}\n")
    endif()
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
