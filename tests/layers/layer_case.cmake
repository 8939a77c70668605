# One case of the layering: whether the layer LAYER may include HEADER, which
# the one-line file PROBE includes.
#   EXPECT=seen: PROBE compiles in LAYER's view (the case target TARGET in
#     BUILD_DIR), and, for a layer of the shell (PROBE_AS set), the layer check
#     passes PROBE placed at PROBE_AS in the layer's folder.
#   EXPECT=refused: for a layer of the shell the layer check refuses PROBE at
#     PROBE_AS, naming HEADER and LAYER; for the core, which never sees app/,
#     the compiler does not find HEADER.
#   EXPECT=source_path: PROBE defines again a class that HEADER defines; the
#     compiler's note on the first definition must name HEADER at SOURCE, its
#     place in the source tree, not a copy or a link elsewhere.
# The line that shows the outcome is printed; a case that fails for another
# reason fails.
function(build_case out_status out_output)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${TARGET}"
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  set(${out_status} ${status} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

function(check_probe out_status out_output)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DAPP_DIR=${APP_DIR} -DMAP=${MAP} -DPROBE=${PROBE} -DPROBE_AS=${PROBE_AS}
                          -P "${CHECKER}"
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  set(${out_status} ${status} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

string(REPLACE "." "\\." header_pattern "${HEADER}")

if(EXPECT STREQUAL "seen")
  build_case(status output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TARGET} does not compile, but ${LAYER} should see ${HEADER}:\n${output}")
  endif()
  if(PROBE_AS)
    check_probe(status output)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the layer check refuses ${HEADER} in ${LAYER}, which should see it:\n${output}")
    endif()
  endif()
  message(STATUS "${LAYER} sees ${HEADER}")
  return()
endif()

if(EXPECT STREQUAL "refused" AND PROBE_AS)
  check_probe(status output)
  if(status EQUAL 0)
    message(FATAL_ERROR "the layer check lets ${LAYER} include ${HEADER}")
  endif()
  set(pattern "[^\n]*error: #include \"${header_pattern}\": [^\n]*, which ${LAYER} does not see[^\n]*")
elseif(EXPECT STREQUAL "refused")
  build_case(status output)
  if(status EQUAL 0)
    message(FATAL_ERROR "${TARGET} compiles, but ${LAYER} should not see ${HEADER}")
  endif()
  # gcc: "fatal error: lib/app.hpp: No such file or directory";
  # clang: "fatal error: 'lib/app.hpp' file not found".
  set(pattern "[^\n]*error: '?${header_pattern}'?(: No such file or directory| file not found)")
else()
  build_case(status output)
  if(status EQUAL 0)
    message(FATAL_ERROR "${TARGET} compiles, but defines a class of ${HEADER} again")
  endif()
  # gcc: "<path>:40:7: note: previous definition of 'class tavolen_lib::App'";
  # clang: "<path>:40:7: note: previous definition is here".
  set(pattern "([^\n]*):[0-9]+:[0-9]+: note: previous definition[^\n]*")
endif()

string(REGEX MATCH "${pattern}" outcome "${output}")
if(NOT outcome)
  message(FATAL_ERROR "the case fails, but not as ${EXPECT} expects for ${HEADER} in ${LAYER}:\n${output}")
endif()
if(EXPECT STREQUAL "source_path")
  # The compiler runs in the build tree, and a compiler cache may hand it
  # relative paths. A path through a link does not count as the source.
  get_filename_component(named "${CMAKE_MATCH_1}" ABSOLUTE BASE_DIR "${BUILD_DIR}")
  if(NOT named STREQUAL SOURCE)
    message(FATAL_ERROR "the compiler names ${HEADER} as ${named}, not ${SOURCE}:\n${outcome}")
  endif()
endif()
message(STATUS "${outcome}")
