# cmake -P JoinObjects.cmake: joins objects into one whose only global definitions are the ones
# named by KEEP (objcopy wildcards); every other definition becomes local to it, so that the
# joined object is linked into a program only for what it is for.
#   -DOBJECTS=a.o|b.o  -DOUTPUT=joined.o  -DKEEP=pattern|pattern  -DLINKER=ld  -DOBJCOPY=objcopy  -DNM=nm
string(REPLACE "|" ";" objects "${OBJECTS}")
string(REPLACE "|" ";" keep "${KEEP}")
set(tmp "${OUTPUT}.tmp")
execute_process(COMMAND ${LINKER} -r -o ${tmp} ${objects} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "joining ${objects} failed")
endif()
# Unique symbols (statics of inline functions, inline variables) can only be made local once
# weak; undefined references stay as they are.
execute_process(COMMAND ${NM} --defined-only ${tmp} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
string(REGEX MATCHALL "[0-9a-f]+ u [^\n]+" unique "${listing}")
set(names "")
foreach(line IN LISTS unique)
  string(REGEX REPLACE "^[0-9a-f]+ u " "" name "${line}")
  string(APPEND names "${name}\n")
endforeach()
file(WRITE "${OUTPUT}.unique" "${names}")
set(args --wildcard --remove-section=.group --weaken-symbols=${OUTPUT}.unique)
foreach(pattern IN LISTS keep)
  list(APPEND args --keep-global-symbol=${pattern})
endforeach()
# Shared groups go too: a group that another object also has would drop the local copies.
execute_process(COMMAND ${OBJCOPY} ${args} ${tmp} ${OUTPUT} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "localizing ${OUTPUT} failed")
endif()
