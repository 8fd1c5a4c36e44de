# One DOS case of xmskit_add_dos_test (xmskit-dos-test.cmake), run by CTest as
# cmake -D...=... -P xmskit-dos-run.cmake. Fails (a fatal error, nonzero
# status) with one line that says what differed, then the details.
cmake_minimum_required(VERSION 3.25)

function(fail text)
    message(FATAL_ERROR "${NAME}: ${text}")
endfunction()

# A text file as DOS writes it, CR LF line ends, into the file out.
function(write_expected file out)
    set(text "")
    if(file)
        # file(READ) as text gives no carriage returns.
        file(READ "${file}" text)
        string(REPLACE "\n" "\r\n" text "${text}")
    endif()
    file(WRITE "${out}" "${text}")
endfunction()

# A file's bytes for a message: control bytes as \r, \n, \xHH, a line per
# line; the first 2000 bytes.
function(shown file out)
    set(text "    ")
    if(EXISTS "${file}")
        file(READ "${file}" hex HEX LIMIT 2000)
        string(LENGTH "${hex}" length)
        set(at 0)
        while(at LESS length)
            string(SUBSTRING "${hex}" ${at} 2 pair)
            math(EXPR code "0x${pair}")
            if(code EQUAL 13)
                string(APPEND text "\\r")
            elseif(code EQUAL 10)
                string(APPEND text "\\n\n    ")
            elseif(code LESS 32 OR code GREATER 126)
                string(APPEND text "\\x${pair}")
            else()
                string(ASCII ${code} character)
                string(APPEND text "${character}")
            endif()
            math(EXPR at "${at} + 2")
        endwhile()
    else()
        set(text "    (no file)")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(on_freedos FALSE)
if(MACHINE MATCHES "^freedos-")
    set(on_freedos TRUE)
endif()
if(MACHINE STREQUAL "dosbox" AND NOT DOSBOX)
    fail("DOSBox is not installed (the program dosbox; on Debian: apt-get install dosbox)")
endif()
if(MACHINE STREQUAL "dosbox-x")
    if(NOT NODE)
        fail("Node is not installed (the program node; on Debian: apt-get install nodejs), which runs DOSBox-X")
    endif()
    if(NOT EXISTS "${TOOLS}/dosbox-x/node_modules/emulators")
        fail("the DOSBox-X package is not installed: run npm ci in ${TOOLS}/dosbox-x")
    endif()
endif()
if(on_freedos AND NOT FREEDOS_MISSING STREQUAL "")
    fail("${FREEDOS_MISSING}")
endif()
set(tools "${TOOLS}/ERRFILE.COM")
if(KEYS_FILE)
    list(APPEND tools "${TOOLS}/HARNESS.COM")
endif()
if(on_freedos)
    list(APPEND tools "${TOOLS}/freedos/POWEROFF.COM")
endif()
foreach(file "${COM}" ${tools})
    if(NOT EXISTS "${file}")
        fail("${file} is missing")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
set(drive "${WORK}/drive")
file(MAKE_DIRECTORY "${drive}")
get_filename_component(program "${COM}" NAME)
file(COPY "${COM}" ${tools} DESTINATION "${drive}")
# FreeDOS boots from its floppy, which holds the files: A:.
if(on_freedos)
    set(letter "A:")
else()
    set(letter "C:")
endif()
set(run "${letter}\\ERRFILE.COM ${letter}\\${program}")
if(NOT TAIL STREQUAL "")
    string(APPEND run " ${TAIL}")
endif()
if(KEYS_FILE)
    # HARNESS.COM types the keys at the program's key waits and runs it
    # under ERRFILE.COM, which still takes its standard error and status.
    file(READ "${KEYS_FILE}" keys)
    file(WRITE "${drive}/SCRIPT.TXT" "run ${run}\r\nkeys ${keys}\r\n")
    set(command "${letter}\\HARNESS.COM ${letter}\\SCRIPT.TXT")
else()
    set(command "${run}")
endif()
if(INPUT)
    configure_file("${INPUT}" "${drive}/IN.TXT" COPYONLY)
    string(APPEND command " < ${letter}\\IN.TXT")
endif()
string(APPEND command " > ${letter}\\OUT.TXT")

if(TIMEOUT_PROGRAM)
    set(limit "${TIMEOUT_PROGRAM}" -s KILL ${SECONDS})
else()
    set(limit "")
endif()
if(on_freedos)
    # The installed configuration of the machine's driver, less the driver
    # for XMS OFF; CR LF, as DOS reads its files.
    string(REGEX REPLACE "^freedos-" "" driver "${MACHINE}")
    file(STRINGS "${TOOLS}/freedos/fdconfig-${driver}.sys" lines)
    set(config "")
    foreach(line IN LISTS lines)
        if(XMS OR NOT line MATCHES "^DEVICE=")
            string(APPEND config "${line}\r\n")
        endif()
    endforeach()
    file(WRITE "${drive}/FDCONFIG.SYS" "${config}")
    file(WRITE "${drive}/AUTOEXEC.BAT" "@ECHO OFF\r\nCLS\r\n${command}\r\nA:\\POWEROFF.COM\r\n")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env "XMSKIT_FREEDOS=${FREEDOS}"
                bash "${TOOLS}/freedos/run.sh" "${drive}" ${MEMORY} ${SECONDS}
        RESULT_VARIABLE status OUTPUT_FILE "${WORK}/machine.log" ERROR_FILE "${WORK}/machine.log")
    if(NOT status EQUAL 0)
        file(READ "${WORK}/machine.log" log)
        fail("FreeDOS did not run the case to its end (runner status ${status}; 4: no power-off within ${SECONDS} s):\n${log}")
    endif()
else()
    # DOSBox mounts the folder by its path and ends at the autoexec's exit;
    # DOSBox-X's runner puts the folder on C: itself and ends the session
    # after the last line, which an exit would keep it from seeing.
    if(MACHINE STREQUAL "dosbox")
        set(mount "mount c \"${drive}\"")
        set(end "exit\n")
    else()
        set(mount "mount c .")
        set(end "")
    endif()
    # cycles=max: at the default cycles a headless emulator runs a program
    # far slower than a PC.
    file(WRITE "${WORK}/dosbox.conf" "[sdl]
output=surface
[dosbox]
memsize=${MEMORY}
[cpu]
cycles=max
[dos]
xms=${XMS}
ems=false
umb=false
[autoexec]
${mount}
c:
${command}
${end}")
    if(MACHINE STREQUAL "dosbox")
        # HOME keeps DOSBox off the user's own configuration; it ignores
        # SIGTERM at cycles=max.
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env "HOME=${WORK}" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
                    ${limit} "${DOSBOX}" -conf "${WORK}/dosbox.conf" -noconsole -exit
            RESULT_VARIABLE status OUTPUT_FILE "${WORK}/machine.log" ERROR_FILE "${WORK}/machine.log")
    else()
        foreach(attempt 1 2 3)
            execute_process(
                COMMAND ${limit} "${NODE}" "${TOOLS}/dosbox-x/run.js" "${WORK}/dosbox.conf" "${drive}" ${SECONDS}
                RESULT_VARIABLE status OUTPUT_FILE "${WORK}/machine.log" ERROR_FILE "${WORK}/machine.log")
            # 3: the emulator itself crashed; the same session in a fresh
            # process usually runs.
            if(NOT status EQUAL 3)
                break()
            endif()
        endforeach()
        if(NOT status EQUAL 0)
            file(READ "${WORK}/machine.log" log)
            fail("DOSBox-X did not run the case to its end (runner status ${status}):\n${log}")
        endif()
    endif()
endif()

if(NOT EXISTS "${drive}/EXIT.TXT")
    file(READ "${WORK}/machine.log" log)
    fail("the program did not run: ERRFILE.COM left no EXIT.TXT (${MACHINE} status ${status}):\n${log}")
endif()
file(READ "${drive}/EXIT.TXT" exit_line)
string(STRIP "${exit_line}" exit_line)
set(problems "")
if(NOT exit_line STREQUAL "exit ${EXPECT_STATUS}")
    string(APPEND problems "\n  exit status: expected ${EXPECT_STATUS}, got \"${exit_line}\"")
endif()
if(XMS_SAME)
    # HARNESS.COM's XMS.TXT: "before STATE" and "after STATE".
    file(STRINGS "${drive}/XMS.TXT" states)
    list(LENGTH states count)
    set(before "")
    set(after "")
    if(count EQUAL 2)
        list(GET states 0 before)
        list(GET states 1 after)
        string(REGEX REPLACE "^before " "" before "${before}")
        string(REGEX REPLACE "^after " "" after "${after}")
    endif()
    if(before STREQUAL "" OR NOT before STREQUAL after)
        string(APPEND problems "\n  the XMS driver is not as it was: before \"${before}\", after \"${after}\"")
    endif()
endif()
foreach(stream OUTPUT ERROR)
    if(stream STREQUAL "OUTPUT")
        set(file "${drive}/OUT.TXT")
        set(what "standard output")
    else()
        set(file "${drive}/ERR.TXT")
        set(what "standard error")
    endif()
    set(expected "${WORK}/expected-${stream}.txt")
    write_expected("${EXPECT_${stream}}" "${expected}")
    if(NOT EXISTS "${file}")
        file(WRITE "${file}" "")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${expected}" "${file}" RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
        shown("${expected}" expected_text)
        shown("${file}" actual_text)
        string(APPEND problems "\n  ${what} differs; expected:\n${expected_text}\n  got:\n${actual_text}")
    endif()
endforeach()
if(NOT problems STREQUAL "")
    fail("failed on ${MACHINE}${problems}")
endif()
message(STATUS "${NAME}: passed (exit ${EXPECT_STATUS})")
