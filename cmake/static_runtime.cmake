# A scripted action's first byte on the wire comes after the program's start, and most of that
# start was the dynamic loader's: it mapped the shared C++ runtime, libgcc_s and curses and bound
# their symbols (curses is built to bind all of its own at load, even for a run that never draws).
# Linked into the program, they cost nothing until used; the C library and libm stay shared.
#
# GCC or Clang on Linux only: not a cross build for another system, and not under a sanitizer,
# whose runtime must see the shared C++ library's allocation functions. The Debian package keeps
# curses shared (TAKSOR_STATIC_CURSES=OFF): a copy of a library the distribution ships and
# updates must not be built into a program of its packages.
option(TAKSOR_STATIC_RUNTIME "Link the C++ runtime into taksor itself" ON)
option(TAKSOR_STATIC_CURSES "With TAKSOR_STATIC_RUNTIME, link curses into taksor too" ON)

# Sets the target's properties TAKSOR_RUNTIME_LINKED_IN and TAKSOR_CURSES_LINKED_IN to what
# was done, for the test that checks the program's shared libraries.
function(taksor_static_runtime target)
  if(NOT TAKSOR_STATIC_RUNTIME OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR
     NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$" OR
     TAKSOR_SANITIZE OR TAKSOR_TSAN OR TAKSOR_FUZZ)
    return()
  endif()
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  set_property(TARGET ${target} PROPERTY TAKSOR_RUNTIME_LINKED_IN ON)
  if(NOT TAKSOR_STATIC_CURSES)
    return()
  endif()

  # The console links curses by name (-lncursesw). A folder searched before the system's holds a
  # linker script of that name that brings the static archives instead, curses with the terminfo
  # library it needs; the terminfo database itself is read at run time as before.
  find_library(TAKSOR_NCURSESW_ARCHIVE NAMES libncursesw.a)
  find_library(TAKSOR_TINFO_ARCHIVE NAMES libtinfo.a)
  if(NOT TAKSOR_NCURSESW_ARCHIVE OR NOT TAKSOR_TINFO_ARCHIVE)
    message(STATUS "No static libncursesw.a and libtinfo.a: ${target} links curses shared")
    return()
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_static_curses)
  file(WRITE ${folder}/libncursesw.a "INPUT(${TAKSOR_NCURSESW_ARCHIVE} ${TAKSOR_TINFO_ARCHIVE})\n")
  target_link_options(${target} PRIVATE -L${folder})
  set_property(TARGET ${target} PROPERTY TAKSOR_CURSES_LINKED_IN ON)
endfunction()
