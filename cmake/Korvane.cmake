# Helpers shared by the folders' CMakeLists.

# kv_sources(<out-var> <dir>...): every .cpp/.c below the folders (recursively).
# Files of KV_UNITY_SKIP (cmake/UnitySkip.cmake) are compiled on their own in a unity build.
function(kv_sources out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND all ${found})
  endforeach()
  foreach(f IN LISTS all)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
    if(rel IN_LIST KV_UNITY_SKIP)
      set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# kv_platform_library(<name> [DEPS targets...]): platform/<name>/ as library kv_<name>.
function(kv_platform_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  kv_sources(srcs ${CMAKE_SOURCE_DIR}/platform/${name})
  if(srcs)
    add_library(kv_${name} STATIC ${srcs})
    target_include_directories(kv_${name} PUBLIC ${CMAKE_SOURCE_DIR}/platform)
    target_link_libraries(kv_${name} PUBLIC ${A_DEPS})
  else()
    add_library(kv_${name} INTERFACE)
    target_include_directories(kv_${name} INTERFACE ${CMAKE_SOURCE_DIR}/platform)
    target_link_libraries(kv_${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# The compile flags of every test program. They are also those of the precompiled header the
# programs share (made by kv_testmain, tests/CMakeLists.txt): a precompiled header is only used by a unit
# compiled as it was, so the few flags that some programs' libraries bring (-pthread) are
# everyone's here.
function(kv_test_compile_flags name)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # The tests' own code at -O0: the code under test, in the libraries, keeps the tree's level.
  # GoogleTest's templates cost nearly twice the build time at -O3 as at -O1 and over half as much
  # again at -O1 as at -O0, and the tests' run time is the libraries' and the peers' they wait on.
  target_compile_options(${name} PRIVATE -O0 -pthread)
  target_compile_definitions(${name} PRIVATE _REENTRANT
    KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KV_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KV_TEST_FONTS_CONF="${CMAKE_BINARY_DIR}/tests/fonts.conf")
  target_link_libraries(${name} PRIVATE GTest::gtest)
endfunction()

# kv_test(<name> DIRS <dirs below tests/>... LIBS <targets>... [PROCESS_PER_TEST_SUITES <suites>...]):
# one GoogleTest executable per area. The suites named last run each test in a process of its own.
# The sanitizer tree leaves out the files of KV_NOT_SANITIZED_TESTS (tests/CMakeLists.txt).
function(kv_test name)
  cmake_parse_arguments(A "FULL_MALLOC_STACKS" "" "DIRS;LIBS;PROCESS_PER_TEST_SUITES" ${ARGN})
  set(dirs)
  foreach(d IN LISTS A_DIRS)
    list(APPEND dirs ${CMAKE_SOURCE_DIR}/tests/${d})
  endforeach()
  kv_sources(srcs ${dirs})
  if(KV_SANITIZE)
    foreach(f IN LISTS srcs)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
      if(rel IN_LIST KV_NOT_SANITIZED_TESTS)
        list(REMOVE_ITEM srcs ${f})
      endif()
    endforeach()
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} ${CMAKE_SOURCE_DIR}/tests/PinnedFonts.cpp)
  kv_test_compile_flags(${name})
  if(KV_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM kv_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} kv_testmain kv_testsupport GTest::gtest GTest::gmock)
  # Screens under test show the package's images, rendered at build time.
  add_dependencies(${name} kv_images)
  # The binaries know both folders from their build; the source folder is also given here for
  # a run from elsewhere. A property value cannot hold a list through discovery, so one entry.
  set(props ENVIRONMENT "KV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(KV_SANITIZE AND A_FULL_MALLOC_STACKS)
    # GLib drops its first quark table on purpose once the web engine and the media framework
    # together outgrow it. Only a stack unwound in full shows that table was made while GLib
    # loaded, which is what the leak suppression names; frame pointers stop inside GLib.
    list(APPEND props ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
  endif()
  # One CTest test per suite (cmake/TestSuites.cmake), listed from the program once it is built;
  # one per test in the suites that need a process each.
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_props.cmake)
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  set(props_text "set(kv_suite_props")
  foreach(p IN LISTS props)
    string(APPEND props_text " [=[${p}]=]")
  endforeach()
  string(APPEND props_text ")\nset(kv_per_test_suites")
  foreach(suite IN LISTS A_PROCESS_PER_TEST_SUITES)
    string(APPEND props_text " ${suite}")
  endforeach()
  file(WRITE ${props_file} "${props_text})\n")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DBIN=$<TARGET_FILE:${name}> -DOUT=${suites_file} -DPROPS=${props_file}
            -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/TestSuites.cmake
    BYPRODUCTS ${suites_file} VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites_file})
  # Listed again when the listing's script changes, not only when the program does.
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/TestSuites.cmake)
endfunction()

# kv_view_library_pch(<target>): the view-level libraries' units start from a precompiled header
# of what they nearly all include (platform/ViewLibraryPrecompiled.h). Only under clang, which
# loads it lazily; gcc loads the whole file into every unit, which did not pay for the tests.
function(kv_view_library_pch name)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/platform/ViewLibraryPrecompiled.h)
  endif()
endfunction()
