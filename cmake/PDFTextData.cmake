# Data of the PDF text engine, taken from Debian packages at build time (never typed in, never
# fetched at run time):
#  - the metrics of the 14 standard PDF fonts (Adobe's AFM files from python-matplotlib-data),
#    carried inside the program as AFM text;
#  - the CMap resources of the CJK collections from poppler-data, copied flat into the
#    application package's folder cmap/ (in the build's bin/resources).
set(KV_AFM_DIR /usr/share/matplotlib/mpl-data/fonts/pdfcorefonts CACHE PATH "Adobe Core 14 AFM files")
set(KV_CMAP_DIR /usr/share/poppler/cMap CACHE PATH "CMap resources of the CJK collections")

set(kv_afm_names Courier-Bold Courier-BoldOblique Courier-Oblique Courier Helvetica-Bold
  Helvetica-BoldOblique Helvetica-Oblique Helvetica Symbol Times-Bold Times-BoldItalic
  Times-Italic Times-Roman ZapfDingbats)
set(kv_afm_files)
foreach(n IN LISTS kv_afm_names)
  if(NOT EXISTS ${KV_AFM_DIR}/${n}.afm)
    message(FATAL_ERROR "${KV_AFM_DIR}/${n}.afm is missing: run scripts/install-deps.sh")
  endif()
  list(APPEND kv_afm_files ${KV_AFM_DIR}/${n}.afm)
endforeach()
set(kv_afm_out ${CMAKE_BINARY_DIR}/generated/PDFStandardFontData.cpp)
string(REPLACE ";" "," kv_afm_csv "${kv_afm_names}")
add_custom_command(OUTPUT ${kv_afm_out}
  COMMAND ${CMAKE_COMMAND} -DAFM_DIR=${KV_AFM_DIR} -DNAMES=${kv_afm_csv} -DOUT=${kv_afm_out}
          -P ${CMAKE_SOURCE_DIR}/cmake/EmbedAfm.cmake
  DEPENDS ${kv_afm_files} ${CMAKE_SOURCE_DIR}/cmake/EmbedAfm.cmake
  COMMENT "Embedding the standard PDF font metrics" VERBATIM)
target_sources(korvane_app PRIVATE ${kv_afm_out})

if(NOT EXISTS ${KV_CMAP_DIR}/Adobe-Japan1/Adobe-Japan1-UCS2)
  message(FATAL_ERROR "${KV_CMAP_DIR} has no CMaps: run scripts/install-deps.sh")
endif()
file(GLOB_RECURSE kv_cmap_files CONFIGURE_DEPENDS ${KV_CMAP_DIR}/*)
set(kv_cmap_stamp ${CMAKE_BINARY_DIR}/generated/cmap.stamp)
add_custom_command(OUTPUT ${kv_cmap_stamp}
  COMMAND ${CMAKE_COMMAND} -DSRC=${KV_CMAP_DIR} -DDST=${KV_BUNDLE_DIR}/cmap
          -DSTAMP=${kv_cmap_stamp} -P ${CMAKE_SOURCE_DIR}/cmake/CopyCMaps.cmake
  DEPENDS ${kv_cmap_files} ${CMAKE_SOURCE_DIR}/cmake/CopyCMaps.cmake
  COMMENT "Copying the CMap resources into the application package" VERBATIM)
add_custom_target(kv_cmap_resources DEPENDS ${kv_cmap_stamp})
add_dependencies(korvane_app kv_cmap_resources)
