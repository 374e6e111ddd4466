# Before any test: the guard is there to be preloaded (the loader would only warn and go on
# without it), and the record of refused opens starts empty.
if(NOT EXISTS "${GUARD}")
  message(FATAL_ERROR "the port guard ${GUARD} is not built: no test runs without it")
endif()
file(REMOVE "${LOG}")
