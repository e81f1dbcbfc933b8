# Lists the tests of one test program that holds several test files (a family)
# and names each CTest test after the file that defines it:
#   <folder>/<file name without .cpp>.<suite>.<test>
# as if each file were its own program. Runs when CTest starts and the program
# is newer than the list it wrote last time. Each test still runs in its own
# process (--gtest_filter=<suite>.<test>), so process-wide state stays per test.
#
# Inputs (-D or set before include): FAMILY_EXECUTABLE, FAMILY_EXECUTOR,
# FAMILY_WORKING_DIR, FAMILY_FOLDER (prefix, e.g. "ModulosComunes"),
# FAMILY_PROPERTIES (a list, as set_tests_properties takes it), FAMILY_CTEST_FILE,
# and GTEST_LISTING_SCRIPT, CMake's GoogleTestAddTests.cmake.
include("${GTEST_LISTING_SCRIPT}")

function(seyvan_discover_family)
  set(json "${FAMILY_CTEST_FILE}.json")
  file(REMOVE "${json}")
  execute_process(
    COMMAND ${FAMILY_EXECUTOR} "${FAMILY_EXECUTABLE}" --gtest_list_tests "--gtest_output=json:${json}"
    WORKING_DIRECTORY "${FAMILY_WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE output
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT EXISTS "${json}")
    message(FATAL_ERROR "Could not list the tests of ${FAMILY_EXECUTABLE} (${result}):\n${output}")
  endif()
  file(READ "${json}" listing)

  # The full test names of each source file of the program.
  set(stems)
  string(JSON nsuites LENGTH "${listing}" testsuites)
  math(EXPR last_suite "${nsuites} - 1")
  foreach(i RANGE ${last_suite})
    string(JSON suite GET "${listing}" testsuites ${i} name)
    string(JSON ntests LENGTH "${listing}" testsuites ${i} testsuite)
    math(EXPR last_test "${ntests} - 1")
    foreach(j RANGE ${last_test})
      string(JSON test GET "${listing}" testsuites ${i} testsuite ${j} name)
      string(JSON source GET "${listing}" testsuites ${i} testsuite ${j} file)
      get_filename_component(stem "${source}" NAME)
      string(REGEX REPLACE "\\.[^.]*$" "" stem "${stem}")
      string(MAKE_C_IDENTIFIER "${stem}" stem_id)
      if(NOT DEFINED names_${stem_id})
        list(APPEND stems "${stem}")
        set(names_${stem_id} "${suite}.${test}")
      else()
        string(APPEND names_${stem_id} ":${suite}.${test}")
      endif()
    endforeach()
  endforeach()

  # One CTest file per source file, made by CMake's own listing code with the
  # file's tests as the filter: the names come out exactly as one program per
  # file gave them.
  set(includes "")
  foreach(stem ${stems})
    string(MAKE_C_IDENTIFIER "${stem}" stem_id)
    set(part "${FAMILY_CTEST_FILE}.${stem_id}.cmake")
    set(flush_tests_MODE WRITE)
    gtest_discover_tests_impl(
      TEST_EXECUTABLE "${FAMILY_EXECUTABLE}"
      TEST_EXECUTOR "${FAMILY_EXECUTOR}"
      TEST_WORKING_DIR "${FAMILY_WORKING_DIR}"
      TEST_PREFIX "${FAMILY_FOLDER}/${stem}."
      TEST_FILTER "${names_${stem_id}}"
      TEST_LIST "${stem_id}_TESTS"
      CTEST_FILE "${part}"
      TEST_DISCOVERY_TIMEOUT 60
      TEST_PROPERTIES ${FAMILY_PROPERTIES})
    string(APPEND includes "include(\"${part}\")\n")
  endforeach()
  file(WRITE "${FAMILY_CTEST_FILE}" "${includes}")
endfunction()

