# Checks kvl_apply_juce_patch (cmake/JuceCopy.cmake): it mends JUCE's files
# as they ship, CRLF and all, and it stops the configure, naming the patch and
# the one file at fault, when JUCE's text under a patch has moved, changed or
# already taken the mend. Each case configures ./project against a scratch
# copy of the files a patch names, with one change made to one of them.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P CheckJucePatches.cmake
cmake_minimum_required(VERSION 3.22)
set(juce /usr/share/juce/modules)
set(failures)
file(REMOVE_RECURSE ${WORK_DIR})

# CMake's text reads drop a file's CRs; the scratch files keep JUCE's line
# ends all the same. A file's first line end stands for all of them.
function(has_crlf path var)
  # By the end of its first line.
  file(READ ${path} hex HEX LIMIT 4096)
  string(REGEX MATCHALL ".." bytes "${hex}")
  list(FIND bytes 0a at)
  set(${var} FALSE PARENT_SCOPE)
  if(at GREATER 0)
    math(EXPR before "${at} - 1")
    list(GET bytes ${before} byte)
    if(byte STREQUAL 0d)
      set(${var} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

# Configures the project for PATCH against a scratch JUCE in which FILE's text
# FROM is replaced by TO (FROM empty: TO goes first). Sets case_status and
# case_output in the caller.
function(run_case name patch file from to)
  set(scratch ${WORK_DIR}/${name}/juce)
  file(STRINGS ${SOURCE_DIR}/cmake/juce-mends/${patch}.patch targets REGEX "^\\+\\+\\+ b/")
  foreach(line IN LISTS targets)
    string(REGEX REPLACE "^\\+\\+\\+ b/([^\t]*).*" "\\1" path "${line}")
    file(READ ${juce}/${path} text)
    if(path STREQUAL file)
      if(from STREQUAL "")
        string(PREPEND text "${to}")
      else()
        string(FIND "${text}" "${from}" at)
        if(at EQUAL -1)
          message(FATAL_ERROR "case ${name}: JUCE's ${file} has no \"${from}\" to change")
        endif()
        string(REPLACE "${from}" "${to}" text "${text}")
      endif()
    endif()
    has_crlf(${juce}/${path} crlf)
    if(crlf)
      string(REPLACE "\n" "\r\n" text "${text}")
    endif()
    file(WRITE ${scratch}/${path} "${text}")
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/project -B ${WORK_DIR}/${name}/build
            -DKVL_SOURCE_DIR=${SOURCE_DIR} -DKVL_JUCE_MODULES=${scratch} -DKVL_PATCH=${patch}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(case_status ${status} PARENT_SCOPE)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  set(case_output "${output}" PARENT_SCOPE)
endfunction()

function(fail name why)
  set(failures "${failures}\n  ${name}: ${why}" PARENT_SCOPE)
endfunction()

# JUCE as it ships: the mended file is JUCE's text with LF line ends and the
# one change, and nothing else.
run_case(as_shipped ApproximateClock juce_core/time/juce_Time.cpp "" "")
has_crlf(${WORK_DIR}/as_shipped/juce/juce_core/time/juce_Time.cpp crlf)
if(NOT crlf)
  fail(as_shipped "JUCE's juce_Time.cpp has no CRLF any more: the case no longer checks their end")
endif()
file(READ ${juce}/juce_core/time/juce_Time.cpp expected)
string(REPLACE "    auto t = TimeHelpers::lastMSCounterValue.get();\n    return t == 0 ? getMillisecondCounter() : t;\n"
               "    return getMillisecondCounter();\n" expected "${expected}")
set(mended ${WORK_DIR}/as_shipped/build/juce-modules/juce_core/time/juce_Time.cpp)
if(NOT case_status EQUAL 0)
  fail(as_shipped "refused JUCE as it ships: ${case_output}")
elseif(NOT EXISTS ${mended})
  fail(as_shipped "no mended juce_Time.cpp in the copy")
else()
  file(READ ${mended} text)
  has_crlf(${mended} crlf)
  if(crlf OR NOT text STREQUAL expected)
    fail(as_shipped "the mended juce_Time.cpp is not JUCE's with the mend")
  endif()
endif()

# Configures against a JUCE that has drifted under PATCH and expects the
# refusal to name FILE, where FROM was replaced by TO.
function(expect_refusal name patch file from to)
  run_case(${name} ${patch} ${file} "${from}" "${to}")
  set(refusal "${patch}.patch does not apply exactly to JUCE's ${file}:")
  string(FIND "${case_output}" "${refusal}" named)
  if(case_status EQUAL 0)
    fail(${name} "configured: the drift in ${file} went unnoticed")
  elseif(named EQUAL -1)
    fail(${name} "refused without \"${refusal}\": ${case_output}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(time juce_core/time/juce_Time.cpp)
# A line of the context that patch's default fuzz would pass over.
expect_refusal(context_changed ApproximateClock ${time}
  "uint32 Time::getApproximateMillisecondCounter() noexcept"
  "uint32 Time::getApproximateMillisecondCounter() noexcept // moved")
# The text in place, a line further down: patch would apply it at an offset.
expect_refusal(lines_moved ApproximateClock ${time} "" "// one line more\n")
expect_refusal(mended_line_changed ApproximateClock ${time}
  "auto t = TimeHelpers::lastMSCounterValue.get();" "auto t = TimeHelpers::lastMSCounterValue.load();")
# A JUCE that took the mend: patch in batch mode would undo it.
expect_refusal(already_mended ApproximateClock ${time}
  "    auto t = TimeHelpers::lastMSCounterValue.get();\n    return t == 0 ? getMillisecondCounter() : t;\n"
  "    return getMillisecondCounter();\n")
# Of a patch's three files, the one that moved is the one named.
expect_refusal(third_file_moved QueuedXEvents juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp
  "" "// one line more\n")

if(failures)
  message(FATAL_ERROR "JUCE's patches:${failures}")
endif()
