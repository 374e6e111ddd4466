# After every test: a process that met the guard fails the run, even one whose test took its
# end for an expected failure.
if(EXISTS "${LOG}")
  file(READ "${LOG}" refused)
  if(NOT refused STREQUAL "")
    message(FATAL_ERROR "tests tried to open this machine's ports or console:\n${refused}")
  endif()
endif()
