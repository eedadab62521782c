# The fuzz target of the debugger-port client's reply parser, a part of the
# host program's machine (not of the core that the other targets share).
# Included by tests/fuzz/CMakeLists.txt, in both kinds of build.
set(gdb_reply_parser ${PROJECT_SOURCE_DIR}/machine/host/gdb_packet.cpp)
if(VEXTOOL_FUZZ)
  # The parser is traced for coverage; the checks are not.
  add_library(fuzz_gdb_reply_parser STATIC ${gdb_reply_parser})
  target_include_directories(fuzz_gdb_reply_parser PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_compile_options(fuzz_gdb_reply_parser PRIVATE -fsanitize=fuzzer-no-link,${FUZZ_SANITIZERS} ${FUZZ_FLAGS})
  add_executable(fuzz_gdb_reply gdb_reply_fuzz.cpp)
  target_link_libraries(fuzz_gdb_reply PRIVATE fuzz_gdb_reply_parser)
  target_compile_options(fuzz_gdb_reply PRIVATE -fsanitize=${FUZZ_SANITIZERS} ${FUZZ_FLAGS})
  target_link_options(fuzz_gdb_reply PRIVATE -fsanitize=fuzzer,${FUZZ_SANITIZERS})
else()
  add_executable(fuzz_gdb_reply_replay gdb_reply_fuzz.cpp replay_main.cpp ${gdb_reply_parser})
  target_include_directories(fuzz_gdb_reply_replay PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_compile_options(fuzz_gdb_reply_replay PRIVATE -Wall -Wextra)
  add_test(NAME Fuzz.gdb_reply.SeedCorpus
           COMMAND fuzz_gdb_reply_replay ${CMAKE_CURRENT_SOURCE_DIR}/corpus/gdb_reply)
endif()
