# Warnings for the project's own targets (not for third-party headers).
function(tavolen_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wduplicated-cond -Wlogical-op -Wuseless-cast)
  endif()
  # Clang checks the locking annotations (common/thread_annotations.hpp); the
  # thread-safety build makes every finding an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
    if(TAVOLEN_THREAD_SAFETY)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
