# Read by CPack once for each generator: the Debian package holds the host
# program, its manual page and documents; the zip holds the DOS program and
# its manual in a folder VEXTOOL, to be unpacked on a DOS disk.
# SPDX-License-Identifier: MIT
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL host)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_COMPONENTS_ALL doszip)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
