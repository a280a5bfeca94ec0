# cmake -DSRC=... -DDST=... -DSTAMP=... -P CopyCMaps.cmake
# Copies every CMap file below SRC (collection folders included) flat into DST, unchanged.
file(GLOB_RECURSE files LIST_DIRECTORIES false ${SRC}/*)
file(MAKE_DIRECTORY ${DST})
foreach(f IN LISTS files)
  get_filename_component(name ${f} NAME)
  file(COPY_FILE ${f} ${DST}/${name} ONLY_IF_DIFFERENT)
endforeach()
file(TOUCH ${STAMP})
