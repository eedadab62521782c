# Run by cpack after each package. After the ZIP generator: the DOS zip
# unpacked and zipped again, byte-reproducibly (CPack's ZIP generator dates
# each entry at its file's time and takes no SOURCE_DATE_EPOCH), and beside it
# the FreeDOS package (freedos_package.cmake).
# SPDX-License-Identifier: MIT
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(PYTHON ${CPACK_VEXTOOL_PYTHON})
  include(${CMAKE_CURRENT_LIST_DIR}/reproducible_zip.cmake)
  set(dos_zip ${CPACK_PACKAGE_FILES})  # where CPack wrote it, before it moves it to the package directory
  set(stage ${dos_zip}.files)
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${dos_zip} WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${dos_zip} could not be unpacked")
  endif()
  reproducible_zip(${dos_zip} ${stage} ${CPACK_VEXTOOL_RELEASE_DATE})
  file(REMOVE_RECURSE ${stage})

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
