# Each layer of src/ is a library of its own (src/CMakeLists.txt), and the
# code that links it sees its folders and no other: kvl_expose_folders(target
# FOLDER...) makes "FOLDER/Header.h" includable by the target and by what links
# it, and no library exports src/ itself. A layer links only the layers below
# it, so an include that points up (the engine at a widget, the device link at
# the engine) does not build; tests/layers/ shows that it does not.
function(kvl_expose_folders target)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  file(MAKE_DIRECTORY ${root})
  # A folder a layer no longer shows must go from a build tree made before.
  file(GLOB shown LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  foreach(folder ${shown})
    if(NOT folder IN_LIST ARGN)
      file(REMOVE ${root}/${folder})
    endif()
  endforeach()
  foreach(folder ${ARGN})
    if(NOT EXISTS ${root}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
