# Writes the FreeDOS package of VEXTOOL: a zip in the layout that FreeDOS's
# package tools install from,
#
#   APPINFO/VEXTOOL.LSM       the package's description (LSM, CR LF lines)
#   BIN/VEXTOOL.COM           the program
#   BIN/VEXMAP.COM            the owner map, its second program
#   DOC/VEXTOOL/VEXTOOL.TXT   its manual, and LICENSE.TXT
#   SOURCE/VEXTOOL/SOURCES.ZIP  the source tree
#
# every file dated at the release (reproducible_zip.cmake).
# Use: cmake -DSOURCE_DIR=... -DCOM=VEXTOOL.COM -DVEXMAP=VEXMAP.COM -DMANUAL=VEXTOOL.TXT
#            -DLICENSE_TXT=LICENSE.TXT -DVERSION=1.01 -DRELEASE_DATE=YYYY-MM-DD
#            -DOUT=vextool-1.01-freedos.zip -DPYTHON=python3 -P freedos_package.cmake
# (also included by cpack_post_build.cmake with the same variables set).
# SPDX-License-Identifier: MIT
cmake_policy(VERSION 3.20)  # a symbolic link in the tree is kept as one, not followed
foreach(v SOURCE_DIR COM VEXMAP MANUAL LICENSE_TXT VERSION RELEASE_DATE OUT PYTHON)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "freedos_package.cmake: ${v} is not set")
  endif()
endforeach()

set(stage ${OUT}.files)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/APPINFO ${stage}/BIN ${stage}/DOC/VEXTOOL ${stage}/SOURCE/VEXTOOL)
include(${CMAKE_CURRENT_LIST_DIR}/reproducible_zip.cmake)

# The description that FreeDOS's installers show and index.
set(lsm "Begin3
Title:          VEXTOOL
Version:        ${VERSION}
Entered-date:   ${RELEASE_DATE}
Description:    Capture, list, convert and patch the interrupt vector table
Summary:        VEXTOOL.COM reads the real-mode interrupt vector table from the running PC, a 1024-byte .DAT image or an editable .IVT text file, writes it as a .DAT, .IVT, listing, .CSV or .REG file, and patches the running table from an .IVT file. Its manual is DOC\\VEXTOOL\\VEXTOOL.TXT.
Keywords:       interrupt, vector, table, IVT, patch, dump, 386
Author:         The VEXTOOL developers
Maintained-by:  The VEXTOOL developers
Platforms:      DOS (a 386 or later)
Copying-policy: MIT (Expat), see DOC\\VEXTOOL\\LICENSE.TXT
End
")
string(REPLACE "\n" "\r\n" lsm "${lsm}")
file(WRITE ${stage}/APPINFO/VEXTOOL.LSM "${lsm}")
# (The three files already have their DOS names.)
file(COPY ${COM} ${VEXMAP} DESTINATION ${stage}/BIN)
file(COPY ${MANUAL} ${LICENSE_TXT} DESTINATION ${stage}/DOC/VEXTOOL)

# The sources: what the source tree holds, without build directories, and
# without the FreeDOS floppy of the tests (GPL test data, in no package: see
# tests/dos/freedos/README.md).
set(sources CMakeLists.txt LICENSE README.md vextool.1 vexmap.1 .gitignore .gitattributes)
foreach(dir .ci app bench cmake docs formats machine owners packaging table tests)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${dir}/*)
  list(FILTER files EXCLUDE REGEX "(^|/)__pycache__/")
  list(FILTER files EXCLUDE REGEX "^tests/dos/freedos/FREEDOS\\.IMG$")
  list(APPEND sources ${files})
endforeach()
reproducible_zip(${stage}/SOURCE/VEXTOOL/SOURCES.ZIP ${SOURCE_DIR} ${RELEASE_DATE} ${sources})
reproducible_zip(${OUT} ${stage} ${RELEASE_DATE})
file(REMOVE_RECURSE ${stage})
