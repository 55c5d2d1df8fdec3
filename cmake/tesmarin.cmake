# Shared build settings: warnings, sanitizers, and the one-library-per-folder helper.

add_library(tm_options INTERFACE)
target_compile_options(tm_options INTERFACE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  # the class library's Create overloads hide their base on purpose
  -Wno-overloaded-virtual)
if(TESMARIN_WERROR)
  target_compile_options(tm_options INTERFACE -Werror)
endif()
target_include_directories(tm_options INTERFACE ${PROJECT_SOURCE_DIR})

if(TESMARIN_SANITIZE OR TESMARIN_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# The fuzz targets see the branches of the libraries they drive, not only
# their own.
if(TESMARIN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# tm_program(<target>): a program a user starts. Outside the sanitizer and
# fuzz builds it carries the C++ runtime in itself rather than loading it:
# two shared libraries fewer at every start.
function(tm_program target)
  if(NOT TESMARIN_SANITIZE AND NOT TESMARIN_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# tm_folder_library(<target> [DEPS <targets>...] [EXCLUDE <files>...])
# Every .cpp of the calling folder goes into one static library, so adding a
# source file needs no edit here.
function(tm_folder_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(NOT srcs)
    # a folder whose sources are still to come builds an empty library
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${srcs} "")
  endif()
  add_library(${target} STATIC ${srcs})
  target_link_libraries(${target} PUBLIC tm_options ${ARG_DEPS})
endfunction()

# tm_dlopen_name(<var> <library files>...): the name a library found by
# pkg-config is loaded by at run time (its SONAME), for a library the
# program loads only when it first needs it rather than at its start.
function(tm_dlopen_name var)
  foreach(file IN LISTS ARGN)
    if(file MATCHES "\\.so")
      execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump ERROR_QUIET)
      if(dump MATCHES "SONAME +([^\n ]+)")
        set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "no shared library to load among ${ARGN}")
endfunction()

# Properties of the tests that wait for answers or keystrokes within set
# times. They draw on a pool of slots that ctest hands out as tests end, so
# that however long each one is, no fixed chain of them sets how long a
# whole run takes. They spend most of their time waiting on timers and a
# slowed server, so the pool holds three quarters of the processors
# (TESMARIN_TIMED_SLOTS changes that) and each counts as one job; the
# remaining jobs run the rest of the suite beside them. COST starts them
# early. `ctest -L timed` runs them alone.
cmake_host_system_information(RESULT tm_cores QUERY NUMBER_OF_LOGICAL_CORES)
math(EXPR tm_timed_slots "${tm_cores} * 3 / 4")
if(tm_timed_slots LESS 2)
  set(tm_timed_slots 2)
endif()
set(TESMARIN_TIMED_SLOTS ${tm_timed_slots} CACHE STRING "How many timed tests run at once")
file(WRITE ${CMAKE_BINARY_DIR}/timed_slots.json
     "{\"version\": {\"major\": 1, \"minor\": 0},\n"
     " \"local\": [{\"timed\": [{\"id\": \"0\", \"slots\": ${TESMARIN_TIMED_SLOTS}}]}]}\n")
set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_BINARY_DIR}/timed_slots.json)
set(TM_TIMED_TEST RESOURCE_GROUPS timed:1 COST 1000 LABELS timed)

# tm_test_binary(<name> DEPS <targets>...): one GoogleTest binary of every
# *_test.cpp in the calling tests/ folder, with the shared test main that
# points TESMARIN_HOME at a fresh temporary folder.
function(tm_test_binary name)
  cmake_parse_arguments(ARG "" "" "DEPS;PROPERTIES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE tm_test_support ${ARG_DEPS})
  if(ARG_PROPERTIES)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
