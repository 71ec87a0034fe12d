# Configures the library-graph fixture once per graph and checks what the check said:
#   cmake -DFIXTURE=<dir> -DWORK=<dir> [-DGENERATOR=<generator>] -P LibraryGraphTest.cmake
# A graph without a cycle configures; each graph with one fails and names that cycle.
set(cases
  "layered|"
  "two|library cycle: base -> middle -> headers -> base"
  "interface|library cycle: base -> top -> middle -> headers -> base"
  "private|library cycle: base -> middle -> headers -> base"
  "other-folder|library cycle: base -> side -> top -> middle -> headers -> base"
  "self|library cycle: middle -> middle"
)
if(NOT GENERATOR)
  set(GENERATOR Ninja)
endif()
set(failures 0)
foreach(entry IN LISTS cases)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} graph)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${entry}" ${after} -1 expected)
  file(REMOVE_RECURSE "${WORK}/${graph}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${FIXTURE}" -B "${WORK}/${graph}" -G "${GENERATOR}" -DGRAPH=${graph}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      message(SEND_ERROR "graph '${graph}' has no cycle but did not configure:\n${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(status EQUAL 0)
    message(SEND_ERROR "graph '${graph}' has a cycle but configured")
    math(EXPR failures "${failures} + 1")
  elseif(NOT err MATCHES "${expected}")
    message(SEND_ERROR "graph '${graph}': expected '${expected}' in:\n${err}")
    math(EXPR failures "${failures} + 1")
  else()
    string(REGEX MATCH "library cycle: [^\n]*" said "${err}")
    message(STATUS "${graph}: ${said}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} graph(s) judged wrongly")
endif()
