# Runs a copy of a test program under another file name and checks that its one case passed.
# -DPROGRAM=<file> -DNAME=<new file name> -DDISPLAY=<expected display name> -DFILTER=<gtest filter>
# -DWORK=<empty directory> [-DEMULATOR=<words joined by |>]
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY_FILE "${PROGRAM}" "${WORK}/${NAME}")
file(CHMOD "${WORK}/${NAME}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "ZOLT_EXPECTED_DISPLAY_NAME=${DISPLAY}"
          ${emulator} "${WORK}/${NAME}" "--gtest_filter=${FILTER}"
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  TIMEOUT 120)
message("${output}")
if(NOT result EQUAL 0 OR NOT output MATCHES "\\[  PASSED  \\] 1 test" OR output MATCHES "SKIPPED")
  message(FATAL_ERROR "the renamed copy ${NAME} did not pass")
endif()
file(REMOVE_RECURSE "${WORK}")
