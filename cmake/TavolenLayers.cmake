# The shell's layers. Every header under app/ is included by its path from
# app/ ("lib/app.hpp", "gtk/web_shell.hpp") through one include root, app/
# itself, which the bottom layer tavolen_app_error passes on to everything
# above it: compiler messages and editors name the files where they are. Which
# layer may include which is checked apart from the compiler. Each folder
# directly under app/ belongs to one target, named in that folder's
# CMakeLists.txt next to the target's definition:
#
#   tavolen_layer(tavolen_app_lib lib)
#
# A file may include the folders of the layers its target sees: the target
# itself, what it links, and what those pass on through their PUBLIC and
# INTERFACE links, and so on (the targets whose include directories would
# reach it). tavolen_layer_check(), called once every layer is defined, writes
# that map to <build>/layers/map.cmake and makes every layer target wait for
# CheckLayers.cmake, which reads each #include under app/ and fails the build
# on one that goes against the map.
function(tavolen_layer target)
  if(NOT ARGN)
    message(FATAL_ERROR "tavolen_layer(${target}): name the folders under app/ that it owns")
  endif()
  foreach(folder IN LISTS ARGN)
    if(folder MATCHES "/" OR NOT IS_DIRECTORY "${PROJECT_SOURCE_DIR}/app/${folder}")
      message(FATAL_ERROR "tavolen_layer(${target}): app/${folder} is not a folder directly under app/")
    endif()
    get_property(owner GLOBAL PROPERTY TAVOLEN_LAYER_OF_${folder})
    if(owner)
      message(FATAL_ERROR "tavolen_layer(${target}): app/${folder} already belongs to ${owner}")
    endif()
    set_property(GLOBAL PROPERTY TAVOLEN_LAYER_OF_${folder} ${target})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TAVOLEN_LAYERS ${target})
  set_property(TARGET ${target} APPEND PROPERTY TAVOLEN_LAYER_FOLDERS ${ARGN})
endfunction()

# The targets whose usage requirements reach `target`, itself first. A static
# library's PRIVATE links stand in its INTERFACE_LINK_LIBRARIES as
# $<LINK_ONLY:…> and pass on no headers, so they are not followed.
function(_tavolen_layer_reach target out)
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(reached ${target})
  while(pending)
    list(POP_FRONT pending item)
    if(item MATCHES "^\\$<LINK_ONLY:" OR NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      set(item "${aliased}")
    endif()
    if(item IN_LIST reached)
      continue()
    endif()
    list(APPEND reached "${item}")
    get_target_property(passed "${item}" INTERFACE_LINK_LIBRARIES)
    if(passed)
      list(APPEND pending ${passed})
    endif()
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
endfunction()

function(tavolen_layer_check)
  get_property(layers GLOBAL PROPERTY TAVOLEN_LAYERS)
  set(map "# Written by cmake/TavolenLayers.cmake: the layer of each folder under app/ and the layers each sees.\n")
  foreach(layer IN LISTS layers)
    get_target_property(folders ${layer} TAVOLEN_LAYER_FOLDERS)
    foreach(folder IN LISTS folders)
      string(APPEND map "set(layer_of_${folder} ${layer})\n")
    endforeach()
    _tavolen_layer_reach(${layer} reached)
    set(sees)
    foreach(other IN LISTS reached)
      if(other IN_LIST layers)
        list(APPEND sees ${other})
      endif()
    endforeach()
    string(APPEND map "set(sees_${layer} ${sees})\n")
  endforeach()
  # Written only when it changes, so an unchanged map checks nothing again.
  set(map_file "${CMAKE_BINARY_DIR}/layers/map.cmake")
  file(CONFIGURE OUTPUT "${map_file}" CONTENT "${map}" @ONLY)

  set(app "${PROJECT_SOURCE_DIR}/app")
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckLayers.cmake")
  set(stamp "${CMAKE_BINARY_DIR}/layers/check.stamp")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS LIST_DIRECTORIES false
       "${app}/*.cpp" "${app}/*.hpp" "${app}/*.c" "${app}/*.h" "${app}/*.in")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -DAPP_DIR=${app} -DMAP=${map_file} -P "${script}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${sources} "${map_file}" "${script}"
    COMMENT "Checking the includes under app/ against the layers"
    VERBATIM)
  add_custom_target(tavolen_layer_check DEPENDS "${stamp}")
  foreach(layer IN LISTS layers)
    add_dependencies(${layer} tavolen_layer_check)
  endforeach()
endfunction()
