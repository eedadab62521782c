// The entry of VEXMAP, the second program of the core: the owner of every
// vector and its handler chain.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

// How the platform spells help and version: the host's --help and --version
// (Linux, the page), DOS's /?, or both (Windows).
enum class HelpConvention : unsigned char { Host, Dos, Windows };

// VEXMAP OLD NEW [UNDO.IVT] (undo: the third word is there): the vectors that
// differ, and the undo file; ends the run (exit 0 when none differ, 1 when
// some do, 255 after a failure).
[[noreturn]] void CompareSources(bool undo);

// Runs VEXMAP once on the command line and ends the run (exit 0 after a
// listing, 255 after a usage error or a failure; a comparison as above). The
// help text is the platform's own (its words and options), helpLines lines of
// it; /? shows it where the convention has it.
[[noreturn]] void VexmapEntry(HelpConvention help, const std::string_view* helpText, std::size_t helpLines);

// The options of the host's convention, which its platforms take first:
// --help and --version end the run with the help or the title, and any other
// word that begins with a dash is an unknown option. Apart from VexmapEntry,
// so that the DOS program, which has only /?, carries none of it.
void TakeHostOptions(HelpConvention help, const std::string_view* helpText, std::size_t helpLines);
