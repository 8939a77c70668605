# Builds the case target TARGET in BUILD_DIR. EXPECT=seen: it must compile.
# EXPECT=refused: it must fail, with the compiler saying HEADER is not found;
# that line is printed.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${TARGET}"
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)

if(EXPECT STREQUAL "seen")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TARGET} does not compile, but should see ${HEADER}:\n${output}")
  endif()
  message(STATUS "${TARGET} sees ${HEADER}")
  return()
endif()

if(status EQUAL 0)
  message(FATAL_ERROR "${TARGET} compiles, but should not see ${HEADER}")
endif()
string(REPLACE "." "\\." header_pattern "${HEADER}")
# gcc: "fatal error: lib/app.hpp: No such file or directory";
# clang: "fatal error: 'lib/app.hpp' file not found".
string(REGEX MATCH "[^\n]*error: '?${header_pattern}'?(: No such file or directory| file not found)" refusal "${output}")
if(NOT refusal)
  message(FATAL_ERROR "${TARGET} fails, but not for want of ${HEADER}:\n${output}")
endif()
message(STATUS "${refusal}")
