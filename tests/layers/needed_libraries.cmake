# Fails when the executable EXE names a shared library matching REFUSED among
# the libraries it needs at start (its DT_NEEDED entries).
#   cmake -DOBJDUMP=... -DEXE=... -DREFUSED=<regex> -P needed_libraries.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${EXE}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
if(NOT needed)
  message(FATAL_ERROR "${EXE} lists no needed libraries: not a dynamic executable?")
endif()
foreach(entry IN LISTS needed)
  string(REGEX REPLACE "NEEDED +" "" library "${entry}")
  if(library MATCHES "${REFUSED}")
    message(FATAL_ERROR "${EXE} links ${library} at start; it must be opened when first used")
  endif()
endforeach()
