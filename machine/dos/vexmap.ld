/* VEXMAP.COM: the layout of every .COM of ours, with its own size budget. */
/* SPDX-License-Identifier: MIT */

/* What the file holds, code and data: VEXMAP.COM is to stay within it. */
VexmapBudget = 24K;
/* The one file VEXMAP.COM writes is an undo file of a few KiB; its segment
   holds two tables and an owner map besides. */
FileBufferSize = 4K;

INCLUDE com_layout.ld

ASSERT(FileEnd - 0x100 <= VexmapBudget, "VEXMAP.COM is larger than its budget of 24 KiB")
