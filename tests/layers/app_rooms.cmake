# The program's rooms (the folders under app/) are libraries, and each sees the faces (include/)
# of the rooms it links: an include of a room above cannot be found, nor linked. What the build
# cannot say, this says:
#   - a room's sources spell their own headers from app/ ("records/record_file.hpp"), so every
#     header beside another room's sources, and the front ends' at app/'s top (main, the command
#     line, the demo's printer, the standard streams), is found from there too;
#   - the compiler looks beside the including file first, so a path ("../menu/x.hpp") reaches
#     anything.
# So an include found beside the including file or under app/ must be of its own room, and of
# its own face for a header on the face: another room is used only through its face.
#   cmake -DAPP=<the app folder> -P app_rooms.cmake
cmake_minimum_required(VERSION 3.25)
file(REAL_PATH ${APP} app)
set(faults "")
file(GLOB rooms LIST_DIRECTORIES true ${app}/*)
foreach(room IN LISTS rooms)
  if(NOT IS_DIRECTORY ${room})
    continue()
  endif()
  get_filename_component(name ${room} NAME)
  file(GLOB_RECURSE sources ${room}/*.cpp ${room}/*.hpp)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH shown ${app} ${source})
    # A header on the face may use only the face: its users see nothing else of the room.
    set(own ${room})
    if(shown MATCHES "^${name}/include/")
      set(own ${room}/include)
    endif()
    file(STRINGS ${source} includes REGEX "^#include \"")
    get_filename_component(here ${source} DIRECTORY)
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" header "${line}")
      set(found "")
      foreach(base IN ITEMS ${here} ${app})
        if(NOT found AND EXISTS ${base}/${header})
          file(REAL_PATH ${base}/${header} found)
        endif()
      endforeach()
      if(NOT found OR found MATCHES "^${own}/")
        continue()
      endif()
      file(RELATIVE_PATH where ${app} ${found})
      if(NOT where MATCHES "/")
        list(APPEND faults "app/${shown}: ${header} is a front end's")
      elseif(found MATCHES "^${room}/")
        list(APPEND faults "app/${shown}: ${header} is not on the face of ${name}")
      else()
        string(REGEX MATCH "^[^/]+" other "${where}")
        list(APPEND faults
             "app/${shown}: ${header} is found as app/${where}, not through the face of ${other}")
      endif()
    endforeach()
  endforeach()
endforeach()
# One line a fault, as it is (an error's text would be wrapped).
foreach(fault IN LISTS faults)
  message(NOTICE "${fault}")
endforeach()
if(faults)
  message(FATAL_ERROR "includes between the rooms that the build does not check")
endif()
