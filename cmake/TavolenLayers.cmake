# The shell's layers as the compiler sees them. Every header under app/ is
# included by its path from app/ ("lib/app.hpp", "platform/gtk/web_shell.hpp"),
# but no target gets app/ itself as an include directory: each layer target has
# an include root of its own under the build tree holding one link per folder
# (or header) it owns, and a target reaches a header only through the roots of
# itself and of what it links. An include that points against the layering
# finds no file.
#
#   tavolen_layer_headers(tavolen_app_lib lib/app.hpp lib/bridge lib/config)
#
# Each path is a folder or a header relative to app/. The root is rebuilt at
# every configure, so a path moved to another layer leaves no link behind.
function(tavolen_layer_headers target)
  set(root "${CMAKE_BINARY_DIR}/layers/${target}")
  # Removes the links only, never what they point to.
  file(REMOVE_RECURSE "${root}")
  foreach(path IN LISTS ARGN)
    set(source "${PROJECT_SOURCE_DIR}/app/${path}")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "tavolen_layer_headers(${target}): app/${path} does not exist")
    endif()
    get_filename_component(parent "${root}/${path}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${source}" "${root}/${path}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
