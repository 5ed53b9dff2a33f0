# Helpers that keep the per-folder build files to one line each.
#
# Sources are globbed so that a new file in a folder is built without
# editing any CMakeLists.txt. A file whose name ends in _win32.cpp is built
# only for Windows, one ending in _posix.cpp only elsewhere.

function(velmora_filter_platform out)
  set(kept)
  foreach(f IN LISTS ARGN)
    if(WIN32 AND f MATCHES "_posix\\.cpp$")
      continue()
    endif()
    if(NOT WIN32 AND f MATCHES "_win32\\.cpp$")
      continue()
    endif()
    list(APPEND kept "${f}")
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# velmora_sources(OUT DIR...): the .cpp files directly inside each DIR (a
# path from the top), which must exist. A folder's subfolders are libraries
# of their own: the encoders' halves of the codecs, for one, live in
# encoder/ below their decoders, so that the stub's libraries never see them.
function(velmora_sources out)
  set(sources)
  foreach(d IN LISTS ARGN)
    if(NOT IS_DIRECTORY "${PROJECT_SOURCE_DIR}/${d}")
      message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: the folder ${d} does not exist")
    endif()
    file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${d}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  set(${out} "${sources}" PARENT_SCOPE)
endfunction()

# velmora_existing_files(OUT FILE...): FILEs made absolute (from the calling
# folder); a file that does not exist stops the configuration, so that a
# renamed file cannot silently lose what a list gave it.
function(velmora_existing_files out)
  set(files)
  foreach(f IN LISTS ARGN)
    get_filename_component(f "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${f}")
      message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: ${f} is listed but does not exist")
    endif()
    list(APPEND files "${f}")
  endforeach()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# velmora_source_options(FILES file... OPTIONS option...): compile options of
# the listed files (each must exist), for targets of the calling folder.
function(velmora_source_options)
  cmake_parse_arguments(ARG "" "" "FILES;OPTIONS" ${ARGN})
  velmora_existing_files(files ${ARG_FILES})
  set_property(SOURCE ${files} APPEND PROPERTY COMPILE_OPTIONS ${ARG_OPTIONS})
endfunction()

# velmora_size_tuned([TARGETS lib...] [FILES file...]): in a build tuned for
# size (VELMORA_SIZE_TUNED) the TARGETS and the FILES are compiled with -Os.
# The files are checked in every build, tuned or not.
function(velmora_size_tuned)
  cmake_parse_arguments(ARG "" "" "TARGETS;FILES" ${ARGN})
  velmora_existing_files(files ${ARG_FILES})
  if(NOT VELMORA_SIZE_TUNED)
    return()
  endif()
  foreach(t IN LISTS ARG_TARGETS)
    target_compile_options(${t} PRIVATE -Os)
  endforeach()
  if(files)
    set_property(SOURCE ${files} APPEND PROPERTY COMPILE_OPTIONS -Os)
  endif()
endfunction()

# velmora_library(NAME DIRS dir... [DEPS lib...])
# A static library from the .cpp files directly inside each of DIRS (an
# interface library if there are none).
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  velmora_sources(sources ${ARG_DIRS})
  velmora_filter_platform(sources ${sources})
  if(sources)
    add_library(${name} STATIC ${sources})
  else()
    add_library(${name} INTERFACE)
  endif()
  get_target_property(kind ${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  else()
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  endif()
endfunction()

# velmora_test(NAME DIRS dir... DEPS lib... [LABELS label...] [TIMEOUT seconds]
#              [SLOW suite.case...] [WINE_TIMEOUT seconds])
# One GoogleTest executable per test folder. Natively each case is a CTest
# test of its own, named NAME.suite.case, so that a failure names the case
# and a hang costs one case's TIMEOUT (default 60 s; most take well under a
# second, even under the sanitizers). The SLOW cases get three minutes: under
# the sanitizers on a busy machine they have taken up to 35 s. Under Wine every process start costs
# seconds, so there the executable is one CTest test, with WINE_TIMEOUT
# (default 120 s) for all its cases together; the tool and archive tests,
# which start many processes, get 300 s (under load they took up to 90).
function(velmora_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;WINE_TIMEOUT" "DIRS;DEPS;LABELS;SLOW" ${ARGN})
  velmora_sources(sources ${ARG_DIRS})
  velmora_filter_platform(sources ${sources})
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  if(NOT ARG_WINE_TIMEOUT)
    set(ARG_WINE_TIMEOUT 120)
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velmora_test_support GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    VELMORA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    VELMORA_BUILD_DIR="${PROJECT_BINARY_DIR}")
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${VELMORA_TEST_ENV}"
      TIMEOUT ${ARG_WINE_TIMEOUT} FIXTURES_REQUIRED wine_prefix)
    if(ARG_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    return()
  endif()
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(VELMORA_TEST_ENV)
    list(APPEND properties ENVIRONMENT "${VELMORA_TEST_ENV}")
  endif()
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} TEST_PREFIX "${name}." PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 60)
  # The discovered tests exist only when CTest reads the folder's test files;
  # a file read after the discovery's own sets the slow cases' timeouts.
  if(ARG_SLOW)
    set(slow_text "")
    foreach(test_case IN LISTS ARG_SLOW)
      string(APPEND slow_text "set_tests_properties([=[${name}.${test_case}]=] PROPERTIES TIMEOUT 180)\n")
    endforeach()
    set(slow_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_slow.cmake")
    file(WRITE "${slow_file}" "${slow_text}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${slow_file}")
  endif()
endfunction()
