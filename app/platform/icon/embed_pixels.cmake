# Writes the bytes of INPUT as the array behind default_window_icon().
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
if(NOT byte_count EQUAL 4096)
  message(FATAL_ERROR "the default icon must be 32x32 RGBA (4096 bytes), got ${byte_count}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "// Generated from icons/32x32.png when building.\n#include <cstdint>\n\nnamespace tavolen_lib::icon::detail {\nextern const std::uint8_t kDefaultIconPixels[4096] = {${bytes}};\n}\n")
