# Writes a text for DOS users: the LF text IN as OUT with CR LF line ends.
# The text must be plain ASCII in lines of at most 79 characters, which any
# DOS viewer shows as they are (80 columns, whatever the code page).
# Use: cmake -DIN=text.txt -DOUT=TEXT.TXT -P dos_text.cmake
# SPDX-License-Identifier: MIT
file(READ ${IN} text)
string(REGEX MATCH "[^\n -~]" bad "${text}")
if(NOT bad STREQUAL "")
  message(FATAL_ERROR "${IN}: not plain ASCII text (a tab, a CR or a byte above 7Eh)")
endif()
file(STRINGS ${IN} long LENGTH_MINIMUM 80)
if(long)
  message(FATAL_ERROR "${IN}: lines longer than 79 characters: ${long}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
