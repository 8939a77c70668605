# Runs `npm ci` in WEB_DIR when node_modules is missing or was installed from
# another package-lock.json, then records the lock's hash in STAMP.
#
# The hash inside node_modules is what decides, so several build trees over
# one source tree share one install; the lock file serialises them.
# STAMP is rewritten only when the hash changes, so that the web build reruns
# only when the dependencies did.
cmake_minimum_required(VERSION 3.25)

file(SHA256 "${WEB_DIR}/package-lock.json" lock_hash)
set(installed_marker "${WEB_DIR}/node_modules/.tavolen-lock-sha256")

file(LOCK "${WEB_DIR}/.npm.lock" GUARD PROCESS TIMEOUT 900 RESULT_VARIABLE lock_result)
if(NOT lock_result EQUAL 0)
  message(FATAL_ERROR "web: cannot lock ${WEB_DIR}/.npm.lock: ${lock_result}")
endif()

set(installed_hash "")
if(EXISTS "${installed_marker}" AND EXISTS "${WEB_DIR}/node_modules/.bin/vite")
  file(READ "${installed_marker}" installed_hash)
  string(STRIP "${installed_hash}" installed_hash)
endif()

if(NOT installed_hash STREQUAL lock_hash)
  message(STATUS "web: npm ci (package-lock.json changed or node_modules missing)")
  execute_process(
    COMMAND "${NPM}" ci --ignore-scripts --no-audit --no-fund --prefer-offline
    WORKING_DIRECTORY "${WEB_DIR}"
    RESULT_VARIABLE ci_result)
  if(NOT ci_result EQUAL 0)
    message(FATAL_ERROR "web: npm ci failed (${ci_result})")
  endif()
  file(WRITE "${installed_marker}" "${lock_hash}\n")
endif()

file(LOCK "${WEB_DIR}/.npm.lock" RELEASE)

set(stamp_hash "")
if(EXISTS "${STAMP}")
  file(READ "${STAMP}" stamp_hash)
  string(STRIP "${stamp_hash}" stamp_hash)
endif()
if(NOT stamp_hash STREQUAL lock_hash)
  file(WRITE "${STAMP}" "${lock_hash}\n")
endif()
