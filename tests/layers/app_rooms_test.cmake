# The rooms' scanner on small trees: a clean one passes, and each way round a room's face is
# reported with the file and the include.
#   cmake -DSCANNER=<app_rooms.cmake> -DWORK=<a scratch folder> -P app_rooms_test.cmake
cmake_minimum_required(VERSION 3.25)

# Two rooms, "low" with a face and a header of its own, "high" using low's face; a front end.
function(clean_tree app)
  file(REMOVE_RECURSE ${app})
  file(WRITE ${app}/command_line.hpp "#pragma once\n")
  file(WRITE ${app}/low/include/low/face.hpp "#pragma once\n#include \"runtime/value.hpp\"\n")
  file(WRITE ${app}/low/own.hpp "#pragma once\n")
  file(WRITE ${app}/low/low.cpp "#include \"low/face.hpp\"\n#include \"low/own.hpp\"\n")
  file(WRITE ${app}/high/high.cpp "#include \"high/high.hpp\"\n#include \"low/face.hpp\"\n")
  file(WRITE ${app}/high/high.hpp "#pragma once\n")
endfunction()

# name; the file written over the clean tree; its content; the fault ("" for none)
set(cases
  "clean|high/high.hpp|#pragma once\n|"
  "another room's own header|high/high.cpp|#include \"low/own.hpp\"\n|app/high/high.cpp: low/own.hpp is found as app/low/own.hpp, not through the face of low"
  "another room's face by a path|high/high.cpp|#include \"../low/include/low/face.hpp\"\n|app/high/high.cpp: ../low/include/low/face.hpp is found as app/low/include/low/face.hpp, not through the face of low"
  "a room above by a path|low/low.cpp|#include \"../high/high.hpp\"\n|app/low/low.cpp: ../high/high.hpp is found as app/high/high.hpp, not through the face of high"
  "a front end's header|low/low.cpp|#include \"command_line.hpp\"\n|app/low/low.cpp: command_line.hpp is a front end's"
  "the face on the room's own header|low/include/low/face.hpp|#include \"low/own.hpp\"\n|app/low/include/low/face.hpp: low/own.hpp is not on the face of low")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 content)
  list(LENGTH fields count)
  set(fault "")
  if(count GREATER 3)
    list(GET fields 3 fault)
  endif()
  set(app ${WORK}/app)
  clean_tree(${app})
  string(REPLACE "\\n" "\n" content "${content}")
  string(REPLACE "\\\"" "\"" content "${content}")
  file(WRITE ${app}/${file} "${content}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DAPP=${app} -P ${SCANNER}
                  RESULT_VARIABLE status ERROR_VARIABLE said OUTPUT_VARIABLE said)
  if(fault STREQUAL "")
    if(NOT status EQUAL 0)
      list(APPEND failures "${name}: reported\n${said}")
    endif()
  else()
    string(FIND "${said}" "${fault}" at)
    if(status EQUAL 0 OR at LESS 0)
      list(APPEND failures "${name}: expected \"${fault}\", got\n${said}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK}/app)
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
