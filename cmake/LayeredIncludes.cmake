# Each subsystem of src/ is a library of its own, and the code that links it
# sees its folder and no other: kvl_expose_folders(target FOLDER...) makes
# "FOLDER/Header.h" includable by the target and its users only. An include
# that points the wrong way (the engine at a widget) then does not build.
function(kvl_expose_folders target)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${ARGN})
    if(NOT EXISTS ${root}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
