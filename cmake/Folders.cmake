# One static library per code folder: every .cpp of the folder except main.cpp.
# folder_library(<target> [DEPS <libs>...])
function(folder_library target)
  cmake_parse_arguments(FL "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_link_libraries(${target} PUBLIC ${FL_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${FL_DEPS})
  endif()
endfunction()

# One test program per folder of tests: every *_test.cpp of the folder.
# folder_tests(<target> [LABELS <labels>...] [DEPS <libs>...])
function(folder_tests target)
  cmake_parse_arguments(FT "" "GLOB" "LABELS;DEPS" ${ARGN})
  if(NOT FT_GLOB)
    set(FT_GLOB "*_test.cpp")
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${FT_GLOB})
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  # Every test file reads these two headers: parsed once for the program, not once a file.
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  target_link_libraries(${target} PRIVATE ${FT_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # The shared test helpers (waits, seeds, generated scenes).
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/testing)
  # Window tests share one X display, its keyboard focus and pointer: they take turns. The longest
  # tests (a replay of minutes of driving) need over a minute in the sanitizer build on two cores.
  set(lock)
  if("gl" IN_LIST FT_LABELS)
    set(lock RESOURCE_LOCK x_display)
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS "${FT_LABELS}" TIMEOUT 300 ${lock}
    DISCOVERY_TIMEOUT 60)
endfunction()

# Include root of a folder library, whichever kind folder_library made.
function(folder_includes target dir)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()
