# How every test program tells CTest that a test cannot run here: a GoogleTest
# test calls GTEST_SKIP() with its reason, and a program that cannot start at
# all (a 32-bit program where none can run: scripts/wine-run) ends with 77.
# Both count as skipped, never as passed or failed. kvl_discover_tests adds a
# program's tests one by one, kvl_add_program_test the whole program as one
# test; LABELS name its subsystem and the sanitizer runs that take it, and
# kvl_tests_<label> builds every program of a label.
include(GoogleTest)

set(KVL_SKIP_RETURN_CODE 77)
set(KVL_SKIP_PATTERN "\\[  SKIPPED \\]")

function(kvl_label_programs target)
  foreach(label ${ARGN})
    string(MAKE_C_IDENTIFIER "kvl_tests_${label}" label_target)
    if(NOT TARGET ${label_target})
      add_custom_target(${label_target})
    endif()
    add_dependencies(${label_target} ${target})
  endforeach()
endfunction()

# kvl_discover_tests(TARGET [TEST_PREFIX P] [TIMEOUT S] [DISCOVERY_TIMEOUT S]
#                    [LABELS l...] [PROPERTIES p v...] [RUNS_ONLY_WHERE command...])
# RUNS_ONLY_WHERE names a check that CTest makes each time it lists the tests:
# where it fails, the program cannot even list its tests; each test listed
# before then ends with 77, as skipped (or, never listed, the whole program).
function(kvl_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;TIMEOUT;DISCOVERY_TIMEOUT" "LABELS;PROPERTIES;RUNS_ONLY_WHERE")
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()
  set(properties SKIP_RETURN_CODE ${KVL_SKIP_RETURN_CODE} SKIP_REGULAR_EXPRESSION "${KVL_SKIP_PATTERN}")
  if(arg_TIMEOUT)
    list(APPEND properties TIMEOUT ${arg_TIMEOUT})
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "${arg_TEST_PREFIX}" DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT} PROPERTIES ${properties} ${arg_PROPERTIES})
  if(arg_RUNS_ONLY_WHERE)
    # The discovery's own file, just added, is included only where the check passes.
    get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    list(POP_BACK includes discovery)
    set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${includes})
    # Where it fails, the tests listed where it passed still stand, each
    # skipped; never listed, the program stands as one test.
    string(REPLACE "_include.cmake" "_tests.cmake" listed "${discovery}")
    set(guard ${CMAKE_CURRENT_BINARY_DIR}/${target}_runs_here.cmake)
    file(GENERATE OUTPUT ${guard} CONTENT
"execute_process(COMMAND ${arg_RUNS_ONLY_WHERE} RESULT_VARIABLE cannot OUTPUT_QUIET ERROR_QUIET)
if(cannot AND EXISTS \"${listed}\")
  include(\"${listed}\")
elseif(cannot)
  add_test(${target} $<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR> $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES SKIP_RETURN_CODE ${KVL_SKIP_RETURN_CODE})
else()
  include(\"${discovery}\")
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${guard})
  endif()
  # The discovered tests get their labels once CTest has listed them (the
  # discovery's PROPERTIES would split a list of labels into names).
  if(arg_LABELS)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${script}
      "if(${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${arg_LABELS}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
  kvl_label_programs(${target} ${arg_LABELS})
endfunction()

# kvl_add_program_test(NAME [COMMAND c...] [LABELS l...] [PROPERTIES p v...]):
# one test for a whole program. Only its exit code says it was skipped: one
# of its tests' skips must not hide the others' results.
function(kvl_add_program_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND;LABELS;PROPERTIES")
  if(NOT arg_COMMAND)
    set(arg_COMMAND ${name})
  endif()
  add_test(NAME ${name} COMMAND ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${KVL_SKIP_RETURN_CODE} ${arg_PROPERTIES})
  if(arg_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
  endif()
  if(TARGET ${name})
    kvl_label_programs(${name} ${arg_LABELS})
  endif()
endfunction()
