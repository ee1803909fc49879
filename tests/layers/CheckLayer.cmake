# One layer's check, run by CTest: cmake -DBUILD_DIR=... -DSEES=probe
# -DABOVE="probe=header|..." -P CheckLayer.cmake. The probe of the headers the
# layer may include must build; each probe of a header above the layer must
# fail, and fail because that header is not found: a failure for any other
# reason (a broken header, a missing JUCE module) would prove nothing.
function(build_probe target result output)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

build_probe(${SEES} code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "The headers this layer may include did not build (${SEES}), so nothing below says anything:\n${out}")
endif()
message(STATUS "${SEES}: the layer's own and lower headers build")

string(REPLACE "|" ";" above "${ABOVE}")
set(faults)
foreach(entry ${above})
  string(REGEX MATCH "^([^=]+)=(.+)$" parsed "${entry}")
  set(target ${CMAKE_MATCH_1})
  set(header ${CMAKE_MATCH_2})
  string(REPLACE "." "\\." pattern "${header}")
  build_probe(${target} code out)
  if(code EQUAL 0)
    list(APPEND faults "\"${header}\" points up and yet it built")
  elseif(NOT out MATCHES "(${pattern}: No such file or directory|'${pattern}' file not found)")
    list(APPEND faults "\"${header}\" did not build, but not because it was out of sight:\n${out}")
  else()
    message(STATUS "\"${header}\" is out of sight, as it should be")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "${faults}")
endif()
