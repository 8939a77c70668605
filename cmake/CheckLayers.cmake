# Fails when a file under app/ includes a header of a layer its own layer does
# not see (the map that TavolenLayers.cmake writes), naming the file and line,
# the header and both layers.
#   cmake -DAPP_DIR=<app> -DMAP=<map.cmake> -P CheckLayers.cmake
# With -DPROBE=<file> -DPROBE_AS=<path under app/> it checks only that file, as
# if it lay at PROBE_AS (the tests' one-line probes).
#
# An include is the shell's when it names a file under app/: looked up beside
# the including file first, then under app/, as the compiler looks up a quoted
# include. Anything else ("error/result.hpp" of the core in src/, the system's
# headers) is not the shell's and is left to the compiler.
cmake_minimum_required(VERSION 3.25)
include("${MAP}")

# The layer of a path under app/: that of its first folder; none for a path
# outside app/ or a file directly in it.
function(layer_of path out)
  set(layer "")
  if(path MATCHES "^([^/]+)/" AND NOT CMAKE_MATCH_1 STREQUAL "..")
    set(layer "${layer_of_${CMAKE_MATCH_1}}")
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# The app/ file an #include names, relative to app/; empty when it names none.
function(resolve header from_dir quoted out)
  set(found "")
  if(quoted AND EXISTS "${from_dir}/${header}" AND NOT IS_DIRECTORY "${from_dir}/${header}")
    get_filename_component(found "${from_dir}/${header}" ABSOLUTE)
  elseif(EXISTS "${APP_DIR}/${header}" AND NOT IS_DIRECTORY "${APP_DIR}/${header}")
    get_filename_component(found "${APP_DIR}/${header}" ABSOLUTE)
  endif()
  if(found)
    file(RELATIVE_PATH found "${APP_DIR}" "${found}")
    if(found MATCHES "^\\.\\./")
      set(found "")
    endif()
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(refusals "")

# Checks the file `file` as if it lay at `as` (relative to app/).
function(check_file file as)
  layer_of("${as}" layer)
  if(NOT layer)
    list(APPEND refusals "${APP_DIR}/${as}:1: error: lies in no layer's folder (name the folder in tavolen_layer())")
    set(refusals "${refusals}" PARENT_SCOPE)
    return()
  endif()
  get_filename_component(from_dir "${APP_DIR}/${as}" DIRECTORY)
  file(READ "${file}" content)
  # A leading newline lets every include line match the same way.
  string(PREPEND content "\n")
  string(REGEX MATCHALL "\n[ \t]*#[ \t]*include[ \t]*[\"<][^\">\n]*[\">]" includes "${content}")
  foreach(include IN LISTS includes)
    string(REGEX MATCH "([\"<])([^\">\n]*)" _ "${include}")
    set(header "${CMAKE_MATCH_2}")
    set(quoted OFF)
    if(CMAKE_MATCH_1 STREQUAL "\"")
      set(quoted ON)
    endif()
    resolve("${header}" "${from_dir}" ${quoted} target)
    if(NOT target)
      continue()
    endif()
    layer_of("${target}" target_layer)
    if(target_layer STREQUAL layer OR target_layer IN_LIST sees_${layer})
      continue()
    endif()
    string(FIND "${content}" "${include}" at)
    math(EXPR through "${at} + 1")
    string(SUBSTRING "${content}" 0 ${through} before)
    string(REGEX MATCHALL "\n" newlines "${before}")
    list(LENGTH newlines line)
    string(STRIP "${include}" spelled)
    if(target_layer)
      string(REPLACE ";" ", " visible "${sees_${layer}}")
      set(why "app/${target} is in ${target_layer}, which ${layer} does not see (it sees ${visible})")
    else()
      set(why "app/${target} lies in no layer's folder")
    endif()
    list(APPEND refusals "${APP_DIR}/${as}:${line}: error: ${spelled}: ${why}")
  endforeach()
  set(refusals "${refusals}" PARENT_SCOPE)
endfunction()

if(DEFINED PROBE)
  check_file("${PROBE}" "${PROBE_AS}")
else()
  file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${APP_DIR}"
       "${APP_DIR}/*.cpp" "${APP_DIR}/*.hpp" "${APP_DIR}/*.c" "${APP_DIR}/*.h" "${APP_DIR}/*.in")
  foreach(source IN LISTS sources)
    check_file("${APP_DIR}/${source}" "${source}")
  endforeach()
endif()

if(refusals)
  foreach(refusal IN LISTS refusals)
    message(NOTICE "${refusal}")
  endforeach()
  list(LENGTH refusals count)
  message(FATAL_ERROR "${count} finding(s) under app/ against the layers (cmake/TavolenLayers.cmake)")
endif()
