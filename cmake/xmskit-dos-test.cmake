# xmskit_add_dos_test(<name> PROGRAM <target> [ARGS <argument>...] [INPUT <file>]
#                     [EXPECT_OUTPUT <file>] [EXPECT_ERROR <file>] [EXPECT_STATUS <n>]
#                     [MACHINES dosbox|dosbox-x...] [XMS ON|OFF] [MEMORY <MB>] [TIMEOUT <seconds>])
#
# A DOS case of a program of xmskit_add_program, in CTest: one test per
# machine, <name>-dosbox (DOSBox 0.74) and <name>-dosbox-x (DOSBox-X), each
# running the .COM file in a fresh headless emulator under ERRFILE.COM, with
# ARGS as its command tail (DOS splits it at blanks; there is no quoting) and
# INPUT, when given, as its standard input. A test passes when standard
# output and standard error are the texts of EXPECT_OUTPUT and EXPECT_ERROR
# (no file: nothing at all) and the exit status is EXPECT_STATUS (0). The
# files are text with line feeds; DOS writes CR LF, and the comparison
# allows for it. XMS ON (the default) gives the machine its XMS driver;
# MEMORY is its memory in MB (16); TIMEOUT how long one run may take (60 s).
#
# DOSBox comes from the system (dosbox); DOSBox-X from the npm package
# beside the installed runner (XMSKIT_DOS_TEST_TOOLS/dosbox-x, installed
# with the kit when its tree had it, else run `npm ci` there) under node. A
# test whose machine is missing fails and says what to install. Each test
# counts two processors (ctest -j), since an emulator that shares one runs
# slowly and DOSBox-X then crashes more often; a run of DOSBox-X that dies
# of the emulator's own fault is run again, twice at most.

find_program(XMSKIT_DOSBOX NAMES dosbox)
find_program(XMSKIT_NODE NAMES node nodejs)
find_program(XMSKIT_TIMEOUT NAMES timeout)

set_property(GLOBAL PROPERTY XMSKIT_DOS_RUN_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/xmskit-dos-run.cmake")

function(xmskit_add_dos_test name)
    cmake_parse_arguments(CASE "" "PROGRAM;INPUT;EXPECT_OUTPUT;EXPECT_ERROR;EXPECT_STATUS;XMS;MEMORY;TIMEOUT"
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
    if(NOT CASE_MACHINES)
        set(CASE_MACHINES dosbox dosbox-x)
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
    foreach(machine IN LISTS CASE_MACHINES)
        if(NOT machine MATCHES "^(dosbox|dosbox-x)$")
            message(FATAL_ERROR "xmskit_add_dos_test(${name}): no machine ${machine}; there are dosbox and dosbox-x")
        endif()
        add_test(NAME ${name}-${machine}
            COMMAND ${CMAKE_COMMAND}
                -DMACHINE=${machine} -DNAME=${name}-${machine}
                -DCOM=${com} -DERRFILE=${XMSKIT_DOS_TEST_TOOLS}/ERRFILE.COM
                -DRUNNER=${XMSKIT_DOS_TEST_TOOLS}/dosbox-x/run.js
                -DDOSBOX=${XMSKIT_DOSBOX} -DNODE=${XMSKIT_NODE} -DTIMEOUT_PROGRAM=${XMSKIT_TIMEOUT}
                "-DTAIL=${tail}" -DINPUT=${CASE_INPUT}
                -DEXPECT_OUTPUT=${CASE_EXPECT_OUTPUT} -DEXPECT_ERROR=${CASE_EXPECT_ERROR}
                -DEXPECT_STATUS=${CASE_EXPECT_STATUS} -DXMS=${xms} -DMEMORY=${CASE_MEMORY}
                -DSECONDS=${CASE_TIMEOUT} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/xmskit-dos-tests/${name}-${machine}
                -P ${run_script})
        math(EXPR limit "${CASE_TIMEOUT} * 3 + 30")
        set_tests_properties(${name}-${machine} PROPERTIES TIMEOUT ${limit} PROCESSORS 2)
    endforeach()
endfunction()
