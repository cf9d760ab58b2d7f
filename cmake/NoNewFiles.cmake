# Test script: fails when the folder DIR holds a file that is not in LISTED (names separated by
# "|"), the folder's listing when the build was configured; a build writes no sources.
cmake_minimum_required(VERSION 3.20)
file(GLOB now RELATIVE ${DIR} ${DIR}/*)
string(REPLACE "|" ";" before "${LISTED}")
set(added)
foreach(name IN LISTS now)
  if(NOT name IN_LIST before)
    list(APPEND added ${name})
  endif()
endforeach()
if(added)
  message(FATAL_ERROR "the build wrote into the source folder ${DIR}: ${added}")
endif()
