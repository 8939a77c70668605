# Runs `npm run build` in WEB_DIR with the pages written to DIST_DIR.
# SvelteKit's working folder (.svelte-kit) lives in the source tree, so builds
# from several build trees take the same lock as the install.
cmake_minimum_required(VERSION 3.25)

file(LOCK "${WEB_DIR}/.npm.lock" GUARD PROCESS TIMEOUT 900 RESULT_VARIABLE lock_result)
if(NOT lock_result EQUAL 0)
  message(FATAL_ERROR "web: cannot lock ${WEB_DIR}/.npm.lock: ${lock_result}")
endif()

set(ENV{TAVOLEN_WEB_DIST_DIR} "${DIST_DIR}")
set(ENV{NO_COLOR} "1")
set(ENV{TAVOLEN_WEB_LOG_LEVEL} "warn")
execute_process(
  COMMAND "${NPM}" run --silent build
  WORKING_DIRECTORY "${WEB_DIR}"
  RESULT_VARIABLE build_result)
if(NOT build_result EQUAL 0)
  message(FATAL_ERROR "web: npm run build failed (${build_result})")
endif()
