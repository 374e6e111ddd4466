# The release that this tree builds: the newest entry of packaging/changelog must be the
# project's version, and its date is the date the man pages carry. Both are read once here, so
# the version has one source (project()) and the date one (the changelog).
#
# Sets TAKSOR_RELEASE_DATE (YYYY-MM-DD) and TAKSOR_BUILD_STAMP (the configure time, UTC, or
# SOURCE_DATE_EPOCH's when it is set, for reproducible packages).

set(_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_changelog})
file(STRINGS ${_changelog} _head LIMIT_COUNT 1)
if(NOT _head MATCHES "^${PROJECT_NAME} \\(([^)]+)\\) ")
  message(FATAL_ERROR "${_changelog}: the first line is not '${PROJECT_NAME} (VERSION) ...'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${_changelog}: the newest entry is ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()

# The newest entry's trailer: " -- Name <mail>  Sun, 20 Dec 2026 09:00:00 +0000".
file(STRINGS ${_changelog} _trailers REGEX "^ -- ")
list(GET _trailers 0 _trailer)
if(NOT _trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "${_changelog}: no date in '${_trailer}'")
endif()
set(_day ${CMAKE_MATCH_1})
set(_year ${CMAKE_MATCH_3})
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND _months "${CMAKE_MATCH_2}" _month)
if(_month LESS 0)
  message(FATAL_ERROR "${_changelog}: no month '${CMAKE_MATCH_2}' in '${_trailer}'")
endif()
math(EXPR _month "${_month} + 1")
if(_month LESS 10)
  set(_month 0${_month})
endif()
string(LENGTH "${_day}" _length)
if(_length EQUAL 1)
  string(PREPEND _day 0)
endif()
set(TAKSOR_RELEASE_DATE "${_year}-${_month}-${_day}")

string(TIMESTAMP TAKSOR_BUILD_STAMP "%Y-%m-%d %H:%M UTC" UTC)
