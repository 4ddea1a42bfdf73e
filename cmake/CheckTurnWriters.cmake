# Fails when the turn state (the turn flag gMyTurn, the check flag gInCheck,
# the move clock gMoveTimer) is written anywhere in the source folder SRC
# other than in the match's turn (match/MatchTurn.cpp) and the self-play
# (play/SelfPlay.cpp). The definitions in board/Game.cpp are no writes.
#   cmake -DSRC=<folder> -P CheckTurnWriters.cmake
cmake_minimum_required(VERSION 3.16)
if(NOT SRC)
  message(FATAL_ERROR "SRC is not set")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.cpp" "${SRC}/*.h")
set(allowed "match/MatchTurn.cpp" "play/SelfPlay.cpp")
set(found "")
foreach(source IN LISTS sources)
  if(source IN_LIST allowed)
    continue()
  endif()
  file(STRINGS "${SRC}/${source}" lines REGEX "gMyTurn|gInCheck|gMoveTimer")
  foreach(line IN LISTS lines)
    if(line MATCHES "^bool (gMyTurn|gInCheck) = false;" OR line MATCHES "^std::shared_ptr<MoveTimer> gMoveTimer;")
      continue()
    endif()
    if(line MATCHES "(gMyTurn|gInCheck|gMoveTimer)[ \t]*([|&^]?=[^=]|\\+\\+|--)"
       OR line MATCHES "(\\+\\+|--)[ \t]*(gMyTurn|gInCheck)"
       OR line MATCHES "(gMyTurn|gInCheck|gMoveTimer)\\.(reset|swap)\\(")
      # A string, not a list: the line's own semicolons stay in it.
      string(STRIP "${line}" line)
      string(APPEND found "\n  ${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "The turn state is written outside match/MatchTurn.cpp and play/SelfPlay.cpp:${found}")
endif()
message(STATUS "The turn state is written only in match/MatchTurn.cpp and play/SelfPlay.cpp")
