# How this build's tests start the programs it builds: directly, or under user-mode QEMU.
#
# armel programs always run under qemu-arm, which the toolchain file names. i386 programs run
# directly where the kernel executes 32-bit x86 programs and under qemu-i386 where it does not (a
# kernel without IA-32 emulation refuses them with "Exec format error"). Configuring decides it
# by starting a tiny i386 program; ZOLTCTL_I386_EMULATE=ON runs the tests under qemu-i386 even
# where the kernel could run them, OFF never does.
#
# qemu-i386 gets no -L: it then loads /lib/ld-linux.so.2 and the libraries of libc6-i386, as the
# kernel would. With -L /usr/i686-linux-gnu a threaded test spins at exit.
#
# The outcome is CMAKE_CROSSCOMPILING_EMULATOR, which reaches every test: GoogleTest programs
# through their CROSSCOMPILING_EMULATOR property, lab tests and scripts through ZOLT_EMULATOR
# (tests/lab). ${CMAKE_BINARY_DIR}/test_runner.txt holds one line saying how the tests run, which
# scripts/test.sh prints before it runs them.

set(ZOLTCTL_I386_EMULATE AUTO CACHE STRING
    "Run an i386 build's tests under qemu-i386: AUTO where the kernel cannot run i386 programs, ON, OFF")
set_property(CACHE ZOLTCTL_I386_EMULATE PROPERTY STRINGS AUTO ON OFF)
if(NOT ZOLTCTL_I386_EMULATE MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "ZOLTCTL_I386_EMULATE must be AUTO, ON or OFF, not '${ZOLTCTL_I386_EMULATE}'")
endif()

# Builds a program that prints a known line, and starts it as <launcher...> <program>; sets
# <result_var> to an empty text when it ran, and to what went wrong otherwise.
function(zolt_try_running_probe result_var)
  set(probe "${CMAKE_BINARY_DIR}/CMakeFiles/zolt_run_probe")
  try_compile(probe_built
    SOURCE_FROM_CONTENT run_probe.c "#include <stdio.h>\nint main(void) { puts(\"probe ran\"); return 0; }\n"
    COPY_FILE "${probe}"
    OUTPUT_VARIABLE probe_log)
  if(NOT probe_built)
    message(FATAL_ERROR "Cannot build a program to see how tests can run it:\n${probe_log}")
  endif()
  execute_process(COMMAND ${ARGN} "${probe}" RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors TIMEOUT 60)
  if(status STREQUAL "0" AND output STREQUAL "probe ran\n")
    set(${result_var} "" PARENT_SCOPE)
  else()
    string(STRIP "${status} ${errors}" problem)
    set(${result_var} "${problem}" PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
  set(zolt_i386_why "")
  if(ZOLTCTL_I386_EMULATE STREQUAL "ON")
    set(zolt_i386_why "ZOLTCTL_I386_EMULATE=ON")
  elseif(ZOLTCTL_I386_EMULATE STREQUAL "AUTO")
    zolt_try_running_probe(zolt_native_problem)
    if(zolt_native_problem)
      # What went wrong is seldom worth more: a refused program is handed to the shell, which
      # then fails on its bytes.
      message(VERBOSE "Starting an i386 program directly: ${zolt_native_problem}")
      set(zolt_i386_why "this kernel cannot execute i386 programs")
    endif()
  endif()
  if(zolt_i386_why)
    find_program(ZOLTCTL_QEMU_I386 qemu-i386)
    if(NOT ZOLTCTL_QEMU_I386)
      message(FATAL_ERROR "i386 tests need qemu-i386 (${zolt_i386_why}); install qemu-user")
    endif()
    zolt_try_running_probe(zolt_emulated_problem "${ZOLTCTL_QEMU_I386}")
    if(zolt_emulated_problem)
      message(FATAL_ERROR "qemu-i386 cannot run an i386 program: ${zolt_emulated_problem}")
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR "${ZOLTCTL_QEMU_I386}")
    set(zolt_test_runner "i386 tests run under qemu-i386 (${zolt_i386_why})")
  else()
    set(zolt_test_runner "i386 tests run directly on this kernel")
  endif()
elseif(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " zolt_test_runner)
  set(zolt_test_runner "tests run under ${zolt_test_runner}")
else()
  set(zolt_test_runner "tests run directly")
endif()
message(STATUS "How tests run: ${zolt_test_runner}")
file(WRITE "${CMAKE_BINARY_DIR}/test_runner.txt" "${zolt_test_runner}\n")
