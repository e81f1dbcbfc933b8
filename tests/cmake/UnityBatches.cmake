# Splits source files into batches that each compile as one translation unit
# (tests/cmake/unity-batches.py: up to `size` files a batch, no two of them
# sharing a name at file level). Each argument after `size` is "<group>=<file>";
# the answer is three lists of one element per file, in the script's order:
# <out>_GROUPS (the group), <out>_BATCHES ("<group>_<n>") and <out>_FILES.
function(seyvan_unity_batches out size)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/cmake/unity-batches.py ${size} ${ARGN}
    OUTPUT_VARIABLE lines
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "tests/cmake/unity-batches.py failed")
  endif()
  string(REPLACE "\n" ";" lines "${lines}")
  set(groups)
  set(batches)
  set(files)
  foreach(line ${lines})
    if(line MATCHES "^([^ ]+) ([0-9]+) (.+)$")
      list(APPEND groups ${CMAKE_MATCH_1})
      list(APPEND batches ${CMAKE_MATCH_1}_${CMAKE_MATCH_2})
      list(APPEND files ${CMAKE_MATCH_3})
    endif()
  endforeach()
  set(${out}_GROUPS ${groups} PARENT_SCOPE)
  set(${out}_BATCHES ${batches} PARENT_SCOPE)
  set(${out}_FILES ${files} PARENT_SCOPE)
endfunction()
