# vextool_python_test(): a Python test of the project, registered the one way:
# the test package (tests/python/vextest) on its path, no bytecode left in the
# source tree, its time-out, its labels and the exit code that means skipped.
# SPDX-License-Identifier: MIT
#
#   vextool_python_test(NAME name SCRIPT path TIMEOUT seconds [LABELS l...] [ARGS a...])
#
# The script runs under the Python 3 that find_package found. The skip code is
# read from the package's SKIPPED, so that the two never differ.
find_package(Python3 COMPONENTS Interpreter)
file(STRINGS ${PROJECT_SOURCE_DIR}/tests/python/vextest/__init__.py VEXTOOL_PYTHON_SKIPPED
     REGEX "^SKIPPED = [0-9]+$")
string(REGEX REPLACE "^SKIPPED = " "" VEXTOOL_PYTHON_SKIPPED "${VEXTOOL_PYTHON_SKIPPED}")

function(vextool_python_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SCRIPT;TIMEOUT" "LABELS;ARGS")
  if(NOT arg_NAME OR NOT arg_SCRIPT OR NOT arg_TIMEOUT)
    message(FATAL_ERROR "vextool_python_test: NAME, SCRIPT and TIMEOUT are needed")
  endif()
  add_test(NAME ${arg_NAME} COMMAND Python3::Interpreter ${arg_SCRIPT} ${arg_ARGS})
  set_tests_properties(${arg_NAME} PROPERTIES
    TIMEOUT ${arg_TIMEOUT}
    SKIP_RETURN_CODE ${VEXTOOL_PYTHON_SKIPPED}
    ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/python;PYTHONDONTWRITEBYTECODE=1")
  if(arg_LABELS)
    set_tests_properties(${arg_NAME} PROPERTIES LABELS "${arg_LABELS}")
  endif()
endfunction()
