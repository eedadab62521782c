// The entry of VEXMAP, the second program of the core: the owner of every
// vector and its handler chain.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

// How the platform spells help and version: the host's --help and --version,
// or DOS's /?.
enum class HelpConvention : unsigned char { Host, Dos };

// Runs VEXMAP once on the command line and ends the run (exit 0 after a
// listing, 255 after a usage error or a failure). The help text is the
// platform's own (its words and options), helpLines lines of it.
[[noreturn]] void VexmapEntry(HelpConvention help, const std::string_view* helpText, std::size_t helpLines);
