// The help of the vexmap programs that take the host's --help and --version
// (Linux and Windows): one text, so that both say the same.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr std::string_view VexmapHostHelp[] = {
    "Usage: vexmap [mem | FILE.DAT | IMAGE]",
    "       vexmap OLD NEW [UNDO.IVT]",
    "",
    "  vexmap            owners of the live table (VEXTOOL_MACHINE, else the simulated PC)",
    "  vexmap mem        the same",
    "  vexmap FILE.DAT   the vectors of a saved table, owners from the live memory",
    "  vexmap IMAGE      a memory image (raw dump, RAM file, ELF core): its table and owners",
    "  vexmap OLD NEW    the vectors that differ between two of these sources, with",
    "                    their owners; an old owner from OLD's memory if an image",
    "  vexmap OLD NEW UNDO.IVT   also writes an IVT file that sets them back:",
    "                    vextool UNDO.IVT mem (VEXTOOL UNDO.IVT mem on DOS)",
    "  vexmap --help     this text;  vexmap --version   the version",
    "",
    "Exit code 0 after a listing or when no vector differs, 1 when some do,",
    "255 after an error, the error number after a refused write to standard",
    "output (101 a full disk). See vexmap(1).",
};
inline constexpr std::size_t VexmapHostHelpLines = sizeof VexmapHostHelp / sizeof VexmapHostHelp[0];
