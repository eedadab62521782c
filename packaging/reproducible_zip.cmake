# reproducible_zip(OUT DIR RELEASE_DATE [FILES...]): the zip of FILES (paths
# relative to DIR; without them, every file under DIR) that two builds write
# byte for byte alike, by reproducible_zip.py (it says how) run by the Python
# of PYTHON.
# SPDX-License-Identifier: MIT
function(reproducible_zip out dir release_date)
  if(NOT PYTHON)
    message(FATAL_ERROR "reproducible_zip: PYTHON is not set")
  endif()
  execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/reproducible_zip.py ${out} ${dir} ${release_date}
                          ${ARGN}
                  WORKING_DIRECTORY ${dir} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${out} could not be written")
  endif()
endfunction()
