# The sources of the core's unit tests, named once for the Linux build
# (tests/CMakeLists.txt) and the Windows cross build (tests/windows/cross/).
# SPDX-License-Identifier: MIT
set(VEXTOOL_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB VEXTOOL_UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${VEXTOOL_TESTS_DIR}/unit/*_test.cpp)
list(APPEND VEXTOOL_UNIT_TEST_SOURCES
  ${VEXTOOL_TESTS_DIR}/fake_machine.cpp
  ${VEXTOOL_TESTS_DIR}/fake_pc.cpp
  ${VEXTOOL_TESTS_DIR}/reference_reader.cpp)
