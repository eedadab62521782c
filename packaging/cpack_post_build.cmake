# Run by cpack after each package: beside the DOS zip, the FreeDOS package
# (freedos_package.cmake) in the same directory.
# SPDX-License-Identifier: MIT
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(SOURCE_DIR ${CPACK_VEXTOOL_SOURCE_DIR})
  set(COM ${CPACK_VEXTOOL_COM})
  set(VEXMAP ${CPACK_VEXTOOL_VEXMAP})
  set(MANUAL ${CPACK_VEXTOOL_MANUAL})
  set(LICENSE_TXT ${CPACK_VEXTOOL_LICENSE_TXT})
  set(VERSION ${CPACK_PACKAGE_VERSION})
  set(RELEASE_DATE ${CPACK_VEXTOOL_RELEASE_DATE})
  set(OUT ${CPACK_PACKAGE_DIRECTORY}/vextool-${CPACK_PACKAGE_VERSION}-freedos.zip)
  include(${CMAKE_CURRENT_LIST_DIR}/freedos_package.cmake)
  message(STATUS "CPack: - FreeDOS package: ${OUT} generated.")
endif()
