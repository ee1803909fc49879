# The resources of every shipped Windows program: the application manifest
# (resource 1), a version resource with the project's one version (from
# project() in the top CMakeLists.txt) and the project's icon, from one .rc
# template compiled by windres. JUCE's generated resources.rc is not used:
# it can give neither the original file name nor a description per program,
# and the tools outside JUCE's app function need the same resources.
set(KVL_PRODUCT_NAME "KVL-330 Update Program")
# Names this project, never the device's maker.
set(KVL_COMPANY_NAME "KVL-330 Update Program project")

# kvl_add_windows_resources(TARGET "file description"): nothing off Windows.
function(kvl_add_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(KVL_FILE_DESCRIPTION "${description}")
  set(KVL_INTERNAL_NAME "${output_name}")
  set(KVL_ORIGINAL_FILENAME "${output_name}.exe")
  set(KVL_MANIFEST_FILE "${PROJECT_SOURCE_DIR}/src/resources/windows/program.manifest")
  set(KVL_ICON_FILE "${PROJECT_SOURCE_DIR}/src/resources/icon.ico")
  set(KVL_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}-resources.rc")
  configure_file("${PROJECT_SOURCE_DIR}/src/resources/windows/program.rc.in" "${rc}" @ONLY)
  # windres reads the manifest and the icon itself; rebuild when they change.
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${KVL_MANIFEST_FILE};${KVL_ICON_FILE}")
  target_sources(${target} PRIVATE "${rc}")
endfunction()
