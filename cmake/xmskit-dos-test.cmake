# xmskit_add_dos_test(<name> PROGRAM <target> [ARGS <argument>...] [INPUT <file>] [KEYS <keys>]
#                     [EXPECT_OUTPUT <file>] [EXPECT_ERROR <file>] [EXPECT_STATUS <n>] [XMS_SAME]
#                     [MACHINES dosbox|dosbox-x|freedos-himemx|freedos-jemmex...]
#                     [XMS ON|OFF] [MEMORY <MB>] [TIMEOUT <seconds>])
#
# A DOS case of a program of xmskit_add_program, in CTest: one test per
# machine, <name>-<machine>, each running the .COM file in a fresh headless
# machine under ERRFILE.COM, with ARGS as its command tail (DOS splits it at
# blanks; there is no quoting) and INPUT, when given, as its standard input.
# The machines: DOSBox 0.74 (dosbox), DOSBox-X (dosbox-x), and FreeDOS under
# QEMU with HimemX (freedos-himemx) or JemmEx (freedos-jemmex) as its XMS
# driver. A test passes when standard output and standard error are the
# texts of EXPECT_OUTPUT and EXPECT_ERROR (no file: nothing at all) and the
# exit status is EXPECT_STATUS (0). The files are text with line feeds; DOS
# writes CR LF, and the comparison allows for it. XMS ON (the default) gives
# the machine its XMS driver; MEMORY is its memory in MB (16); TIMEOUT how
# long one run may take (60 s).
#
# KEYS are typed at the program's key waits by HARNESS.COM, which runs
# ERRFILE.COM and the program: one key a character, and the escapes \r \n
# \e \t \s \b (Backspace) \\ \xHH, \x03 Ctrl-C, \kHH an extended key (scan
# code HH), \k00 Ctrl-Break, \a (the next key is typed ahead). Write them
# as a bracket argument, which CMake leaves as it is: KEYS [[42\r\x03]]. A
# program that asks for more keys than there are fails with "keys ran out".
# XMS_SAME (with KEYS) asks that the XMS driver has as much free memory, the
# HMA as free and the A20 line as before the program ran.
#
# DOSBox comes from the system (dosbox); DOSBox-X from the npm package
# beside the installed runner (XMSKIT_DOS_TEST_TOOLS/dosbox-x, installed
# with the kit when its tree had it, else run `npm ci` there) under node;
# the FreeDOS machines from the folder that XMSKIT_FREEDOS names (an
# environment or cache variable: floppy.img, HIMEMX.EXE, JEMMEX.EXE), run
# by the installed freedos/run.sh under qemu-system-i386 with mtools.
# Without MACHINES a case runs on every machine there is, the list
# XMSKIT_DOS_MACHINES: where the FreeDOS files are not, the configure says so
# in one line and the list has no FreeDOS machine; one named in MACHINES
# fails its test then, saying why. A test whose machine is missing fails and says what to install. Each
# test counts two processors (ctest -j), since an emulator that shares one
# runs slowly and DOSBox-X then crashes more often; a run of DOSBox-X that
# dies of the emulator's own fault is run again, twice at most.

find_program(XMSKIT_DOSBOX NAMES dosbox)
find_program(XMSKIT_NODE NAMES node nodejs)
find_program(XMSKIT_TIMEOUT NAMES timeout)
# The environment's folder serves a configure that was given none (a later
# one too).
set(XMSKIT_FREEDOS "" CACHE PATH "The FreeDOS machines' files (floppy.img, HIMEMX.EXE, JEMMEX.EXE)")
if(XMSKIT_FREEDOS STREQUAL "" AND DEFINED ENV{XMSKIT_FREEDOS})
    set(XMSKIT_FREEDOS "$ENV{XMSKIT_FREEDOS}" CACHE PATH "The FreeDOS machines' files" FORCE)
endif()

set_property(GLOBAL PROPERTY XMSKIT_DOS_RUN_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/xmskit-dos-run.cmake")

# The machines that can run here, XMSKIT_DOS_MACHINES: both DOSBoxes, and
# the FreeDOS machines where their files are (the runner's own check, whose
# one line says why not).
execute_process(COMMAND ${CMAKE_COMMAND} -E env "XMSKIT_FREEDOS=${XMSKIT_FREEDOS}"
                        bash "${XMSKIT_DOS_TEST_TOOLS}/freedos/run.sh" check
                RESULT_VARIABLE _xmskit_status OUTPUT_VARIABLE XMSKIT_FREEDOS_MISSING
                ERROR_VARIABLE XMSKIT_FREEDOS_MISSING
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
set(XMSKIT_DOS_MACHINES dosbox dosbox-x)
if(_xmskit_status EQUAL 0)
    set(XMSKIT_FREEDOS_MISSING "")
    list(APPEND XMSKIT_DOS_MACHINES freedos-himemx freedos-jemmex)
else()
    if(XMSKIT_FREEDOS_MISSING STREQUAL "")
        set(XMSKIT_FREEDOS_MISSING "freedos-himemx, freedos-jemmex: skipped: ${XMSKIT_DOS_TEST_TOOLS}/freedos/run.sh check failed")
    endif()
    message(STATUS "${XMSKIT_FREEDOS_MISSING}")
endif()

function(xmskit_add_dos_test name)
    cmake_parse_arguments(CASE "XMS_SAME" "PROGRAM;INPUT;KEYS;EXPECT_OUTPUT;EXPECT_ERROR;EXPECT_STATUS;XMS;MEMORY;TIMEOUT"
                          "ARGS;MACHINES" ${ARGN})
    if(NOT CASE_PROGRAM OR NOT TARGET ${CASE_PROGRAM})
        message(FATAL_ERROR "xmskit_add_dos_test(${name}) needs PROGRAM, a target of xmskit_add_program")
    endif()
    get_target_property(com ${CASE_PROGRAM} XMSKIT_COM_FILE)
    if(NOT com)
        message(FATAL_ERROR "xmskit_add_dos_test(${name}): ${CASE_PROGRAM} is no DOS program of xmskit_add_program")
    endif()
    if(CASE_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "xmskit_add_dos_test(${name}): unknown arguments ${CASE_UNPARSED_ARGUMENTS}")
    endif()
    if(CASE_XMS_SAME AND NOT DEFINED CASE_KEYS)
        message(FATAL_ERROR "xmskit_add_dos_test(${name}): XMS_SAME needs KEYS (the key harness tells the driver's state)")
    endif()
    set(all_machines dosbox dosbox-x freedos-himemx freedos-jemmex)
    if(NOT CASE_MACHINES)
        set(CASE_MACHINES ${XMSKIT_DOS_MACHINES})
    endif()
    if(NOT DEFINED CASE_EXPECT_STATUS)
        set(CASE_EXPECT_STATUS 0)
    endif()
    if(NOT CASE_EXPECT_STATUS MATCHES "^[0-9]+$" OR CASE_EXPECT_STATUS GREATER 255)
        message(FATAL_ERROR "xmskit_add_dos_test(${name}): EXPECT_STATUS ${CASE_EXPECT_STATUS} is no exit status (0 to 255)")
    endif()
    if(NOT DEFINED CASE_XMS)
        set(CASE_XMS ON)
    endif()
    if(CASE_XMS)
        set(xms true)
    else()
        set(xms false)
    endif()
    if(NOT CASE_MEMORY)
        set(CASE_MEMORY 16)
    endif()
    if(NOT CASE_TIMEOUT)
        set(CASE_TIMEOUT 60)
    endif()
    foreach(file INPUT EXPECT_OUTPUT EXPECT_ERROR)
        if(CASE_${file})
            get_filename_component(CASE_${file} ${CASE_${file}} ABSOLUTE)
        endif()
    endforeach()
    string(JOIN " " tail ${CASE_ARGS})
    get_property(run_script GLOBAL PROPERTY XMSKIT_DOS_RUN_SCRIPT)
    set(work_root ${CMAKE_CURRENT_BINARY_DIR}/xmskit-dos-tests)
    foreach(machine IN LISTS CASE_MACHINES)
        if(NOT machine IN_LIST all_machines)
            string(JOIN ", " known ${all_machines})
            message(FATAL_ERROR "xmskit_add_dos_test(${name}): no machine ${machine}; there are ${known}")
        endif()
        # The keys go to the run in a file: CMake's command line would take
        # their backslashes and semicolons for its own.
        set(keys_file "")
        if(DEFINED CASE_KEYS)
            set(keys_file ${work_root}/${name}-${machine}.keys)
            file(WRITE ${keys_file} "${CASE_KEYS}")
        endif()
        add_test(NAME ${name}-${machine}
            COMMAND ${CMAKE_COMMAND}
                -DMACHINE=${machine} -DNAME=${name}-${machine}
                -DCOM=${com} -DTOOLS=${XMSKIT_DOS_TEST_TOOLS}
                -DDOSBOX=${XMSKIT_DOSBOX} -DNODE=${XMSKIT_NODE} -DTIMEOUT_PROGRAM=${XMSKIT_TIMEOUT}
                -DFREEDOS=${XMSKIT_FREEDOS} "-DFREEDOS_MISSING=${XMSKIT_FREEDOS_MISSING}"
                "-DTAIL=${tail}" -DINPUT=${CASE_INPUT} -DKEYS_FILE=${keys_file} -DXMS_SAME=${CASE_XMS_SAME}
                -DEXPECT_OUTPUT=${CASE_EXPECT_OUTPUT} -DEXPECT_ERROR=${CASE_EXPECT_ERROR}
                -DEXPECT_STATUS=${CASE_EXPECT_STATUS} -DXMS=${xms} -DMEMORY=${CASE_MEMORY}
                -DSECONDS=${CASE_TIMEOUT} -DWORK=${work_root}/${name}-${machine}
                -P ${run_script})
        math(EXPR limit "${CASE_TIMEOUT} * 3 + 30")
        set_tests_properties(${name}-${machine} PROPERTIES TIMEOUT ${limit} PROCESSORS 2)
    endforeach()
endfunction()
