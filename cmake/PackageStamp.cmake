# Loaded by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): every file in
# the package is dated by the last commit, so the same commit makes the same
# package. A date given in SOURCE_DATE_EPOCH wins; outside a git checkout
# the files keep their own.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY "${CPACK_VEMLOT_SOURCE_DIR}"
                  OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  endif()
endif()
