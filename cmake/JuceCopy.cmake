# JUCE's modules from a copy in the build tree in which a few of JUCE's own
# files are mended by the patches in cmake/juce-mends, then added as JUCE's
# package file adds them. Used by cmake/JuceForLinux.cmake and
# cmake/JuceForWindows.cmake. A patch that does not apply exactly (a hunk
# that fails, one that patch would place at an offset or with fuzz, or a mend
# JUCE already has) stops the configure, naming the patch and JUCE's file, so
# that a new JUCE is looked at rather than left silently unmended or mended
# in the wrong place. GNU patch, not git apply: patch reports an offset, where
# git apply takes one without a word.
find_program(kvl_patch_program patch REQUIRED)
set(kvl_juce_modules /usr/share/juce/modules)
set(kvl_juce_package /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5)
set(kvl_juce_copy ${CMAKE_BINARY_DIR}/juce-modules)

# Copies JUCE's MODULE into the build tree, leaving out the files named after
# it: kvl_apply_juce_patch writes those.
function(kvl_copy_juce_module module)
  set(left_out)
  foreach(name ${ARGN})
    list(APPEND left_out PATTERN ${name} EXCLUDE)
  endforeach()
  file(COPY ${kvl_juce_modules}/${module} DESTINATION ${kvl_juce_copy} ${left_out})
endfunction()

# Applies cmake/juce-mends/NAME.patch to JUCE's files it names (paths under
# JUCE's modules folder, as a/PATH and b/PATH). Each file is patched in a
# staging folder, as LF text (JUCE ships some with CRLF), and is copied into
# the copy only when it differs, so that a new configure does not rebuild
# JUCE; kvl_copy_juce_module has left it out.
function(kvl_apply_juce_patch name)
  set(patch_file ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/juce-mends/${name}.patch)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patch_file})
  set(stage ${CMAKE_BINARY_DIR}/juce-patched/${name})
  file(REMOVE_RECURSE ${stage})

  file(STRINGS ${patch_file} targets REGEX "^\\+\\+\\+ b/")
  if(NOT targets)
    message(FATAL_ERROR "${patch_file} names no file of JUCE's")
  endif()
  set(paths)
  foreach(line IN LISTS targets)
    string(REGEX REPLACE "^\\+\\+\\+ b/([^\t]*).*" "\\1" path "${line}")
    if(NOT EXISTS ${kvl_juce_modules}/${path})
      message(FATAL_ERROR "${name}.patch: JUCE has no ${path}: check whether it still needs ${patch_file}")
    endif()
    # Two patches of one file would each start from JUCE's text.
    get_property(patched_by GLOBAL PROPERTY kvl_juce_patched_${path})
    if(patched_by)
      message(FATAL_ERROR "${name}.patch and ${patched_by}.patch both mend ${path}: make them one")
    endif()
    set_property(GLOBAL PROPERTY kvl_juce_patched_${path} ${name})
    file(READ ${kvl_juce_modules}/${path} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE ${stage}/${path} "${text}")
    list(APPEND paths ${path})
  endforeach()

  # patch places a hunk whose lines have moved at an offset, and one whose
  # context differs with fuzz, and says so: both count as a JUCE that has
  # changed, as does anything but "patching file" in its report.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
            ${kvl_patch_program} --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
                                 --quoting-style=literal -p1 -d ${stage} -i ${patch_file}
    RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
  string(REGEX REPLACE "\n$" "" report "${report}")
  string(REPLACE "\n" ";" report_lines "${report}")
  set(current)
  set(changed)
  foreach(line IN LISTS report_lines)
    if(line MATCHES "^patching file (.*)$")
      set(current ${CMAKE_MATCH_1})
    elseif(current)
      list(APPEND changed ${current})
    else()
      list(APPEND changed "${paths}")
    endif()
  endforeach()
  if(NOT status EQUAL 0 AND NOT changed)
    set(changed "${paths}")
  endif()
  if(changed)
    list(REMOVE_DUPLICATES changed)
    list(JOIN changed ", " changed)
    message(FATAL_ERROR "${name}.patch does not apply exactly to JUCE's ${changed}: check whether "
                        "JUCE still needs the mend in ${patch_file}\npatch said:\n${report}")
  endif()

  foreach(path IN LISTS paths)
    file(COPY_FILE ${stage}/${path} ${kvl_juce_copy}/${path} ONLY_IF_DIFFERENT)
  endforeach()
endfunction()

# Adds JUCE's modules, each from the copy where one was made, else Debian's.
# A macro: JUCE's files set variables that later calls need.
macro(kvl_add_juce_modules)
  if(NOT TARGET juce::juceaide)
    add_executable(juce::juceaide IMPORTED)
    set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION /usr/lib/x86_64-linux-gnu/juce/juceaide)
  endif()
  set(JUCE_MODULES_DIR ${kvl_juce_copy} CACHE INTERNAL "The path to JUCE modules")
  include(${kvl_juce_package}/JUCEModuleSupport.cmake)
  include(${kvl_juce_package}/JUCEUtils.cmake)
  foreach(kvl_module ${ARGN})
    if(EXISTS ${kvl_juce_copy}/${kvl_module})
      juce_add_module(${kvl_juce_copy}/${kvl_module} ALIAS_NAMESPACE juce)
    else()
      juce_add_module(${kvl_juce_modules}/${kvl_module} ALIAS_NAMESPACE juce)
    endif()
  endforeach()
endmacro()
