# Lists the tests of one test program that holds several test files (a batch
# of a family) and names each CTest test after the file that defines it:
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

# The CTest lines of the tests in <listing> (the program's --gtest_list_tests
# output), each named <FAMILY_FOLDER>/<stem of its file>.<suite>.<test> after
# the file that defines it (<stem_of_...> variables), as CMake's own listing
# code names the tests of one program: the same rules, applied to the one
# listing of the whole family instead of one run of the program per file.
function(seyvan_family_script listing)
  set(_CTEST_FILE "${FAMILY_CTEST_FILE}")
  set(flush_tests_MODE WRITE)
  set(script)
  generate_testname_guards("${listing}" open_guard close_guard)
  escape_square_brackets("${listing}" "[" "__osb" open_sb listing)
  escape_square_brackets("${listing}" "]" "__csb" close_sb listing)
  string(REPLACE [[;]] [[\;]] listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  foreach(stem ${stems})
    string(MAKE_C_IDENTIFIER "${stem}" stem_id)
    set(part_${stem_id} "")
  endforeach()
  foreach(line ${listing})
    if(line MATCHES "gtest_main\\.cc" OR line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^  ")
      string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
      if(line MATCHES "#")
        string(REGEX REPLACE "/.*" "" pretty_suite "${line}")
        string(REGEX REPLACE ".*/[0-9]+[ .#]+TypeParam = (.*)" "\\1" type_parameter "${line}")
        set(test_name_template "@prefix@@pretty_suite@.@pretty_test@<@type_parameter@>")
      else()
        set(pretty_suite "${suite}")
        set(test_name_template "@prefix@@pretty_suite@.@pretty_test@")
      endif()
      string(REGEX REPLACE "^DISABLED_" "" pretty_suite "${pretty_suite}")
      continue()
    endif()
    string(STRIP "${line}" test)
    if(test MATCHES "#")
      string(REGEX REPLACE "/[0-9]+[ #]+GetParam\\(\\) = " "/" pretty_test "${test}")
    else()
      string(REGEX REPLACE " +#.*" "" pretty_test "${test}")
    endif()
    string(REGEX REPLACE "^DISABLED_" "" pretty_test "${pretty_test}")
    string(REGEX REPLACE " +#.*" "" test "${test}")
    # The file of the test, from the JSON listing (its names carry no escapes).
    set(full "${suite}.${test}")
    if(open_sb)
      string(REPLACE "${open_sb}" "[" full "${full}")
    endif()
    if(close_sb)
      string(REPLACE "${close_sb}" "]" full "${full}")
    endif()
    string(MAKE_C_IDENTIFIER "${full}" full_id)
    if(NOT DEFINED stem_of_${full_id})
      message(FATAL_ERROR "${FAMILY_EXECUTABLE}: no file for the test ${full}")
    endif()
    set(stem "${stem_of_${full_id}}")
    set(prefix "${FAMILY_FOLDER}/${stem}.")
    string(CONFIGURE "${test_name_template}" testname)
    if(open_sb)
      string(REPLACE "${open_sb}" "[" testname "${testname}")
    endif()
    if(close_sb)
      string(REPLACE "${close_sb}" "]" testname "${testname}")
    endif()
    set(guarded_testname "${open_guard}${testname}${close_guard}")
    set(script "")
    add_command(add_test "${guarded_testname}" ${FAMILY_EXECUTOR} "${FAMILY_EXECUTABLE}"
                "--gtest_filter=${suite}.${test}" "--gtest_also_run_disabled_tests")
    if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
      add_command(set_tests_properties "${guarded_testname}" PROPERTIES DISABLED TRUE)
    endif()
    add_command(set_tests_properties "${guarded_testname}" PROPERTIES
                WORKING_DIRECTORY "${FAMILY_WORKING_DIR}"
                SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ${FAMILY_PROPERTIES})
    string(MAKE_C_IDENTIFIER "${stem}" stem_id)
    string(APPEND part_${stem_id} "${script}")
  endforeach()
  # The tests of one file together, the files in the order the program lists them.
  set(all "")
  foreach(stem ${stems})
    string(MAKE_C_IDENTIFIER "${stem}" stem_id)
    string(APPEND all "${part_${stem_id}}")
  endforeach()
  file(WRITE "${FAMILY_CTEST_FILE}" "${all}")
endfunction()

function(seyvan_discover_family)
  set(json "${FAMILY_CTEST_FILE}.json")
  file(REMOVE "${json}")
  # One run lists the tests twice: as text (stdout), which CTest's names are
  # made of, and as JSON, which names the file of each test.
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

  # The source file of each test.
  set(stems)
  string(JSON nsuites LENGTH "${listing}" testsuites)
  math(EXPR last_suite "${nsuites} - 1")
  foreach(i RANGE ${last_suite})
    string(JSON suite_json GET "${listing}" testsuites ${i})
    string(JSON suite GET "${suite_json}" name)
    string(JSON ntests LENGTH "${suite_json}" testsuite)
    math(EXPR last_test "${ntests} - 1")
    foreach(j RANGE ${last_test})
      string(JSON test GET "${suite_json}" testsuite ${j} name)
      string(JSON source GET "${suite_json}" testsuite ${j} file)
      get_filename_component(stem "${source}" NAME)
      string(REGEX REPLACE "\\.[^.]*$" "" stem "${stem}")
      list(FIND stems "${stem}" known)
      if(known EQUAL -1)
        list(APPEND stems "${stem}")
      endif()
      string(MAKE_C_IDENTIFIER "${suite}.${test}" full_id)
      set(stem_of_${full_id} "${stem}")
    endforeach()
  endforeach()

  # The program's text listing, as CMake's listing code reads it; a line the
  # framework prints before it (the main's banner) is left out there too.
  seyvan_family_script("${output}")
endfunction()
