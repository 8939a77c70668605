# Every third-party library comes from Debian packages (scripts/setup.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(spdlog REQUIRED)

pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher>=3.45)  # SQLite version of SQLCipher 4.6
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)

# Howard Hinnant's date library is header-only here.
find_path(HINNANT_DATE_INCLUDE date/date.h REQUIRED)
add_library(hinnant_date INTERFACE)
target_include_directories(hinnant_date SYSTEM INTERFACE ${HINNANT_DATE_INCLUDE})

# SQLCipher is linked statically, whole, with its symbols hidden: a process
# that also loads Debian's plain libsqlite3 (WebKitGTK does) has two engines
# with the same symbol names, and the core must bind to the cipher one while
# the other library keeps its own.
find_library(SQLCIPHER_STATIC_LIBRARY NAMES libsqlcipher.a PATHS ${SQLCIPHER_LIBRARY_DIRS} REQUIRED NO_DEFAULT_PATH)
find_package(ZLIB REQUIRED)
# The archive is a target of its own so that the libraries it needs are
# ordered after it on every link line; as a bare file, a libcrypto that an
# earlier library also needs stays in front of it and gcc's default
# --as-needed (off only under the sanitizers) drops it.
add_library(tavolen_sqlcipher_archive STATIC IMPORTED)
set_target_properties(tavolen_sqlcipher_archive PROPERTIES IMPORTED_LOCATION ${SQLCIPHER_STATIC_LIBRARY})
target_link_libraries(tavolen_sqlcipher_archive INTERFACE OpenSSL::Crypto ZLIB::ZLIB m)
add_library(tavolen_sqlcipher INTERFACE)
target_include_directories(tavolen_sqlcipher SYSTEM INTERFACE ${SQLCIPHER_INCLUDE_DIRS})
target_link_libraries(tavolen_sqlcipher INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tavolen_sqlcipher_archive>")
target_link_options(tavolen_sqlcipher INTERFACE "LINKER:--exclude-libs,libsqlcipher.a")
