# Writes the FreeDOS package of VEXTOOL: a zip in the layout that FreeDOS's
# package tools install from,
#
#   APPINFO/VEXTOOL.LSM       the package's description (LSM, CR LF lines)
#   BIN/VEXTOOL.COM           the program
#   BIN/VEXMAP.COM            the owner map, its second program
#   DOC/VEXTOOL/VEXTOOL.TXT   its manual, and LICENSE.TXT
#   SOURCE/VEXTOOL/SOURCES.ZIP  the source tree
#
# with every file dated at the release.
# Use: cmake -DSOURCE_DIR=... -DCOM=VEXTOOL.COM -DVEXMAP=VEXMAP.COM -DMANUAL=VEXTOOL.TXT
#            -DLICENSE_TXT=LICENSE.TXT -DVERSION=1.01 -DRELEASE_DATE=YYYY-MM-DD
#            -DOUT=vextool-1.01-freedos.zip -P freedos_package.cmake
# (also included by cpack_post_build.cmake with the same variables set).
# SPDX-License-Identifier: MIT
cmake_policy(VERSION 3.20)  # a symbolic link in the tree is kept as one, not followed
foreach(v SOURCE_DIR COM VEXMAP MANUAL LICENSE_TXT VERSION RELEASE_DATE OUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "freedos_package.cmake: ${v} is not set")
  endif()
endforeach()

set(stage ${OUT}.files)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/APPINFO ${stage}/BIN ${stage}/DOC/VEXTOOL ${stage}/SOURCE/VEXTOOL)
set(mtime "${RELEASE_DATE} 12:00:00 UTC")

# The description that FreeDOS's installers show and index.
set(lsm "Begin3
Title:          VEXTOOL
Version:        ${VERSION}
Entered-date:   ${RELEASE_DATE}
Description:    Capture, list, convert and patch the interrupt vector table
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

# The sources: what the source tree holds, without build directories.
set(sources CMakeLists.txt LICENSE README.md vextool.1 vexmap.1 .gitignore)
foreach(dir .ci app bench cmake docs formats machine owners packaging table tests)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${dir}/*)
  list(FILTER files EXCLUDE REGEX "(^|/)__pycache__/")
  list(APPEND sources ${files})
endforeach()
list(SORT sources)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${stage}/SOURCE/VEXTOOL/SOURCES.ZIP --format=zip
                        --mtime=${mtime} -- ${sources}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "freedos_package.cmake: the sources could not be zipped")
endif()

file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip --mtime=${mtime}
                        -- APPINFO BIN DOC SOURCE
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${stage})
if(failed)
  message(FATAL_ERROR "freedos_package.cmake: ${OUT} could not be written")
endif()
