# Fails unless the executable EXE names a shared library matching NEEDED among
# the libraries it needs at start (its DT_NEEDED entries): what packaging
# tools such as dpkg-shlibdeps read its dependencies from.
#   cmake -DREADELF=... -DEXE=... -DNEEDED=<regex> -P needed_libraries.cmake
execute_process(COMMAND "${READELF}" -d "${EXE}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${EXE}")
endif()
# " 0x0000000000000001 (NEEDED)  Shared library: [libcurl.so.4]"
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "${EXE} lists no needed libraries: not a dynamic executable?")
endif()
set(libraries)
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" library "${entry}")
  if(library MATCHES "${NEEDED}")
    message(STATUS "${EXE} needs ${library}")
    return()
  endif()
  list(APPEND libraries "${library}")
endforeach()
list(JOIN libraries ", " listed)
message(FATAL_ERROR "${EXE} does not name a library matching ${NEEDED} among those it needs: ${listed}")
