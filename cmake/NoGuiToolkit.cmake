# Fails when a source under one of the given folders includes a Qt header.
# Included, it checks at configure time; run as a script (-P, with FOLDERS
# set) it checks at every build, so an include added later is caught too.
function(kx_forbid_gui_includes)
  set(offenders "")
  foreach(folder ${ARGN})
    file(GLOB_RECURSE sources ${folder}/*.h ${folder}/*.hpp ${folder}/*.cpp ${folder}/*.inc)
    foreach(source ${sources})
      file(STRINGS ${source} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z0-9_]*|Qt[A-Za-z0-9_]*/[^>\"]*)[>\"]")
      if(hits)
        list(APPEND offenders "${source}: ${hits}")
      endif()
    endforeach()
  endforeach()
  if(offenders)
    string(REPLACE ";" "\n  " listing "${offenders}")
    message(FATAL_ERROR "A GUI toolkit header is included where none may be:\n  ${listing}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED FOLDERS)
  string(REPLACE "|" ";" folder_list "${FOLDERS}")
  kx_forbid_gui_includes(${folder_list})
endif()
