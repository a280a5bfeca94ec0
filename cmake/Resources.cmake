# The application package beside the executables, as it is on the device: bin/resources.
# Files of resources/ are linked in as they are; the build adds what it makes from sources:
# our SVG images under resources/images/ rendered to name.png and name@2x.png (the named-image
# lookup prefers the @2x file on scale-2 screens), the starter document written by a small
# program of ours (resources/starter/) and, elsewhere, the CMaps.
set(KV_BUNDLE_DIR ${CMAKE_BINARY_DIR}/bin/resources)

add_custom_target(kv_bundle_links ALL
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/resources -DDST=${KV_BUNDLE_DIR}
          -DSKIP=images,cmap,starter -P ${CMAKE_SOURCE_DIR}/cmake/SyncBundle.cmake
  COMMENT "Linking the resources into the application package" VERBATIM)
# Configure time too, so a fresh build folder has its package before anything is built.
execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/resources -DDST=${KV_BUNDLE_DIR}
                        -DSKIP=images,cmap,starter -P ${CMAKE_SOURCE_DIR}/cmake/SyncBundle.cmake
                COMMAND_ERROR_IS_FATAL ANY)

# librsvg's converter renders our images; 1 SVG user unit is 1 point.
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert is missing: run scripts/install-deps.sh")
endif()
file(GLOB kv_image_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/images/*.svg)
set(kv_images)
foreach(svg IN LISTS kv_image_sources)
  get_filename_component(name ${svg} NAME_WE)
  set(png1 ${KV_BUNDLE_DIR}/${name}.png)
  set(png2 ${KV_BUNDLE_DIR}/${name}@2x.png)
  add_custom_command(OUTPUT ${png1} ${png2}
    COMMAND ${RSVG_CONVERT} --zoom=1 --format=png --output=${png1} ${svg}
    COMMAND ${RSVG_CONVERT} --zoom=2 --format=png --output=${png2} ${svg}
    DEPENDS ${svg} kv_bundle_links
    COMMENT "Rendering image ${name}" VERBATIM)
  list(APPEND kv_images ${png1} ${png2})
endforeach()
add_custom_target(kv_images ALL DEPENDS ${kv_images})

# "Getting Started.pdf": drawn with cairo's PDF surface and pango by a program built here and run
# at build time. It is a build tool, so it never carries the sanitizers of a sanitizer build.
pkg_check_modules(KV_STARTER REQUIRED IMPORTED_TARGET pangocairo cairo-pdf)
add_executable(make_getting_started ${CMAKE_SOURCE_DIR}/resources/starter/MakeGettingStarted.cpp)
target_link_libraries(make_getting_started PRIVATE PkgConfig::KV_STARTER)
set_target_properties(make_getting_started PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
target_compile_options(make_getting_started PRIVATE -fno-sanitize=all)
target_link_options(make_getting_started PRIVATE -fno-sanitize=all)
set(kv_starter_pdf "${KV_BUNDLE_DIR}/Getting Started.pdf")
add_custom_command(OUTPUT ${kv_starter_pdf}
  COMMAND make_getting_started ${kv_starter_pdf}
  DEPENDS make_getting_started kv_bundle_links
  COMMENT "Writing the starter document" VERBATIM)
add_custom_target(kv_starter_document ALL DEPENDS ${kv_starter_pdf})
