# The fuzz target of the ELF core reader, a part of the host program's machine
# (not of the core that the other targets share): the reader alone, against
# its model. Included by tests/fuzz/CMakeLists.txt, in both kinds of build.
set(elf_core_reader ${PROJECT_SOURCE_DIR}/machine/host/elf_core.cpp)
if(VEXTOOL_FUZZ)
  # The reader is traced for coverage; the model and the checks are not.
  add_library(fuzz_elf_core_reader STATIC ${elf_core_reader})
  target_include_directories(fuzz_elf_core_reader PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_compile_options(fuzz_elf_core_reader PRIVATE -fsanitize=fuzzer-no-link,${FUZZ_SANITIZERS} ${FUZZ_FLAGS})
  add_executable(fuzz_elf_core elf_core_fuzz.cpp)
  target_link_libraries(fuzz_elf_core PRIVATE fuzz_elf_core_reader)
  target_compile_options(fuzz_elf_core PRIVATE -fsanitize=${FUZZ_SANITIZERS} ${FUZZ_FLAGS})
  target_link_options(fuzz_elf_core PRIVATE -fsanitize=fuzzer,${FUZZ_SANITIZERS})
else()
  add_executable(fuzz_elf_core_replay elf_core_fuzz.cpp replay_main.cpp ${elf_core_reader})
  target_include_directories(fuzz_elf_core_replay PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_compile_options(fuzz_elf_core_replay PRIVATE -Wall -Wextra)
  add_test(NAME Fuzz.elf_core.SeedCorpus
           COMMAND fuzz_elf_core_replay ${CMAKE_CURRENT_SOURCE_DIR}/corpus/elf_core)
endif()

# The writer of the hand-made seeds in corpus/elf_core (run by hand:
# build/tests/fuzz/elf_core_seeds tests/fuzz/corpus/elf_core).
if(NOT VEXTOOL_FUZZ)
  add_executable(elf_core_seeds elf_core_seeds.cpp)
  target_include_directories(elf_core_seeds PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_compile_options(elf_core_seeds PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endif()
