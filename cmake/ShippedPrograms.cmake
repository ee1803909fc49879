# The programs a release ships, named once. kvl_ship(TARGET ZIP...) adds one:
# ZIP is "user" (the owners' zip), "demo" (the demo zip), both or neither
# (signed and kept beside the others only). The build writes them, one file
# a line with its zips after it, into shipped.txt in the build folder, which
# scripts/build-windows and scripts/test read; the target kvl_shipped builds
# them all.
add_custom_target(kvl_shipped)
set_property(GLOBAL PROPERTY KVL_SHIPPED_LINES "")

function(kvl_ship target)
  add_dependencies(kvl_shipped ${target})
  list(JOIN ARGN " " zips)
  string(STRIP "$<TARGET_FILE_NAME:${target}> ${zips}" line)
  set_property(GLOBAL APPEND_STRING PROPERTY KVL_SHIPPED_LINES "${line}\n")
endfunction()

# Called once every program has been named.
function(kvl_write_shipped_list)
  get_property(lines GLOBAL PROPERTY KVL_SHIPPED_LINES)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/shipped.txt CONTENT "${lines}")
endfunction()
