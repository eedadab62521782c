# The hardening builds and all their flags (included by the top CMakeLists.txt,
# before any target is defined).
#
# -DVEXTOOL_SANITIZE=ON (build directory build-asan): the core, the host
# program and every test target are built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the first finding ends the process. The DOS
# build is left alone: its flags are its own (machine/dos/CMakeLists.txt), and
# its custom commands take none of these.
# -DVEXTOOL_FUZZ=ON (build directory build-fuzz, clang): the libFuzzer targets
# of tests/fuzz/, which add -fsanitize=fuzzer or fuzzer-no-link themselves.
# SPDX-License-Identifier: MIT

set(VEXTOOL_SANITIZERS address,undefined)
set(VEXTOOL_SANITIZER_FLAGS -fsanitize=${VEXTOOL_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=all)

if(VEXTOOL_SANITIZE)
  # For every target from here on, in this directory and below.
  add_compile_options(${VEXTOOL_SANITIZER_FLAGS})
  add_link_options(${VEXTOOL_SANITIZER_FLAGS})
endif()

# The fuzz targets' sanitizers (as one -fsanitize= list, to which they add
# fuzzer or fuzzer-no-link) and their other flags.
set(FUZZ_SANITIZERS ${VEXTOOL_SANITIZERS})
set(FUZZ_FLAGS -fno-omit-frame-pointer -fno-sanitize-recover=all -g)
