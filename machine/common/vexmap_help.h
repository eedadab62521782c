// The help of the vexmap programs that take the host's --help and --version
// (Linux and Windows): one text, so that both say the same.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr std::string_view VexmapHostHelp[] = {
    "Usage: vexmap [mem | FILE.DAT | IMAGE]",
    "",
    "  vexmap            owners of the live table (VEXTOOL_MACHINE, else the simulated PC)",
    "  vexmap mem        the same",
    "  vexmap FILE.DAT   the vectors of a saved table, owners from the live memory",
    "  vexmap IMAGE      a memory image (raw dump, RAM file, ELF core): its table and owners",
    "  vexmap --help     this text;  vexmap --version   the version",
    "",
    "Exit code 0 after a listing, 255 after an error. See vexmap(1).",
};
inline constexpr std::size_t VexmapHostHelpLines = sizeof VexmapHostHelp / sizeof VexmapHostHelp[0];
