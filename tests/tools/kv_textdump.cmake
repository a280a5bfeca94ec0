# kv_textdump (TextDump.cpp beside this file): a page text dump for comparing builds. The tests'
# CMakeLists includes this file; a tree that lacks it gets the same target from
#     cmake -B build/release -DCMAKE_PROJECT_INCLUDE=<this file>
# which adds it once the tree has defined korvane_app.
set(KV_TEXTDUMP_SOURCE ${CMAKE_CURRENT_LIST_DIR}/TextDump.cpp)
function(kv_add_textdump)
  if(TARGET kv_textdump OR NOT TARGET korvane_app)
    return()
  endif()
  # Built on demand (scripts/text-corpus.sh names it), not by every build: no test uses it.
  add_executable(kv_textdump EXCLUDE_FROM_ALL ${KV_TEXTDUMP_SOURCE})
  target_link_libraries(kv_textdump PRIVATE korvane_app)
endfunction()
if(TARGET korvane_app)
  kv_add_textdump()
else()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kv_add_textdump)
endif()
