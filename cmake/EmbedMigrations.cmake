# Builds the migrations into the executable, byte for byte.
#   cmake -DMIGRATIONS_DIR=... -DOUTPUT=... -P EmbedMigrations.cmake
# Fails the build when a file's bytes differ from the digest recorded in
# migrations/checksums.sha384 (a released migration must never change, and a
# checkout that rewrote line endings would otherwise change every checksum the
# stores hold), or when a file carries a carriage return.

file(GLOB sql_files LIST_DIRECTORIES false "${MIGRATIONS_DIR}/*.sql")
list(SORT sql_files)
file(STRINGS "${MIGRATIONS_DIR}/checksums.sha384" manifest_lines)

set(entries "")
set(arrays "")
set(index 0)
foreach(path IN LISTS sql_files)
  get_filename_component(name "${path}" NAME)
  if(NOT name MATCHES "^([0-9]+)_([a-z0-9_]+)\\.sql$")
    message(FATAL_ERROR "migration file name must be <version>_<description>.sql: ${name}")
  endif()
  set(version "${CMAKE_MATCH_1}")
  string(REPLACE "_" " " description "${CMAKE_MATCH_2}")

  file(READ "${path}" text)
  string(FIND "${text}" "\r" cr)
  if(NOT cr EQUAL -1)
    message(FATAL_ERROR "${name} contains a carriage return; migrations are kept with LF line endings (see .gitattributes)")
  endif()
  file(SHA384 "${path}" digest)
  set(recorded "")
  foreach(line IN LISTS manifest_lines)
    if(line MATCHES "^([0-9a-f]+)  ${name}$")
      set(recorded "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(recorded STREQUAL "")
    message(FATAL_ERROR "${name} has no entry in migrations/checksums.sha384 (add: sha384sum ${name} >> checksums.sha384)")
  endif()
  if(NOT recorded STREQUAL digest)
    message(FATAL_ERROR "${name} differs from its recorded SHA-384; a released migration must not change")
  endif()

  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kSql${index}[] = {${bytes}0x00};\n")
  string(APPEND entries "        {${version}, \"${description}\", std::string_view(reinterpret_cast<const char*>(kSql${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from migrations/*.sql by cmake/EmbedMigrations.cmake. Do not edit.
#include \"db/embedded_migrations.hpp\"

namespace tavolen::db {
namespace {
${arrays}}  // namespace

const std::vector<EmbeddedMigrationSource>& embedded_migration_sources() {
    static const std::vector<EmbeddedMigrationSource> all = {
${entries}    };
    return all;
}

}  // namespace tavolen::db
")
# Rewrite only on change, so that an unchanged set does not rebuild the core.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
