# Fails when a file in a library folder of the source folder SRC includes a
# header of a library that its own may not use. One library per folder; each
# uses only those below it (docs: DESIGN.md, "Layers and folders"):
#   platform <- common <- board, server; play on board and server; peer on
#   server and common; match on play and peer; chat on peer and server;
#   dialogs on server and board; app on all.
# A header in quotes is known by its file name, which is unique across the
# folders; names found in no folder are not checked. A header in angle
# brackets counts when it resolves inside SRC from one of the library
# folders (each library's folder is on the include path of those that use
# it), as <../match/MatchTurn.h> does; system and Qt headers do not.
#   cmake -DSRC=<folder> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.16)
if(NOT SRC)
  message(FATAL_ERROR "SRC is not set")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)

# What each library may include besides its own headers, below it included.
set(uses_platform "")
set(uses_common platform)
set(uses_board common platform)
set(uses_server common platform)
set(uses_play board server common platform)
set(uses_peer server common platform)
set(uses_match play peer board server common platform)
set(uses_chat peer server common platform)
set(uses_dialogs server board common platform)
set(uses_app dialogs chat match peer play server board common platform)
set(areas platform common board server play peer match chat dialogs app)

# The folder of every header, by its file name.
file(GLOB_RECURSE headers RELATIVE "${SRC}" "${SRC}/*.h")
foreach(header IN LISTS headers)
  string(REGEX MATCH "^[^/]+" area "${header}")
  get_filename_component(name "${header}" NAME)
  string(MAKE_C_IDENTIFIER "${name}" key)
  if(DEFINED owner_${key} AND NOT owner_${key} STREQUAL area)
    message(FATAL_ERROR "${name} is in two folders: ${owner_${key}} and ${area}")
  endif()
  set(owner_${key} "${area}")
endforeach()

# The library folder (TO) and file name (NAME) of the header that the angle
# include INCLUDED finds inside SRC through a library's folder; TO is empty
# when it finds none there.
function(resolve_inside_src included to name)
  foreach(folder IN LISTS areas)
    get_filename_component(path "${SRC}/${folder}/${included}" ABSOLUTE)
    if(EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
      file(RELATIVE_PATH inside "${SRC}" "${path}")
      if(NOT inside MATCHES "^\\.\\./")
        string(REGEX MATCH "^[^/]+" area "${inside}")
        get_filename_component(file "${path}" NAME)
        set(${to} "${area}" PARENT_SCOPE)
        set(${name} "${file}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${to} "" PARENT_SCOPE)
endfunction()

set(found "")
file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.cpp" "${SRC}/*.h")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" area "${source}")
  if(NOT area IN_LIST areas)
    list(APPEND found "${source}: in no library folder")
    continue()
  endif()
  file(STRINGS "${SRC}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      get_filename_component(name "${CMAKE_MATCH_1}" NAME)
      string(MAKE_C_IDENTIFIER "${name}" key)
      if(NOT DEFINED owner_${key})
        continue()
      endif()
      set(to "${owner_${key}}")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      resolve_inside_src("${CMAKE_MATCH_1}" to name)
      if(NOT to)
        continue()
      endif()
    else()
      continue()
    endif()
    if(to STREQUAL area OR to IN_LIST uses_${area})
      continue()
    endif()
    list(APPEND found "${source}: ${name} (${to})")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "Includes against the layer order:\n  ${text}")
endif()
message(STATUS "Every include of ${SRC} keeps the layer order")
