# Makes the one-file page: the module, the style and the script put in place
# of their markers in the page's HTML. Run by the build with -P.
# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.20)  # the policies of today: no @VAR@ in arguments
file(READ ${PAGE_DIR}/vextool.html html)
file(READ ${PAGE_DIR}/page.css style)
file(READ ${PAGE_DIR}/page.js script)
file(READ ${MODULE} module)
# A script element ends at the first "</script": none may be inside.
foreach(part module script)
  string(FIND "${${part}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the ${part} holds </script and cannot be inlined")
  endif()
endforeach()
string(REPLACE "@VERSION@" "${VERSION}" html "${html}")
string(REPLACE "/*@STYLE@*/" "${style}" html "${html}")
string(REPLACE "/*@MODULE@*/" "${module}" html "${html}")
string(REPLACE "/*@SCRIPT@*/" "${script}" html "${html}")
file(WRITE ${OUTPUT} "${html}")
