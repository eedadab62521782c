// The owner listing: one line per vector with its owner and its handler
// chain, and the memory block chain the names came from.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/text_file.h"
#include "owners/handler_chain.h"
#include "owners/owner_map.h"
#include "table/vector_table.h"

// The lines of a listing are built piece by piece in one place and written to
// the file given here; a line longer than a text (a long chain) goes out in parts.
void BeginLines(TextFile& f);
void Put(std::string_view s);
void PutChar(char c);
void PutHexWord(std::uint16_t w);
void PutHexByte(std::uint8_t b);
void PutPointer(VectorEntry e);
void PutDecimal(std::int32_t n);
// Spaces up to the column (counted from the start of the line part in hand).
void PutColumn(std::uint8_t column);
// The owner's name, padded to 8 characters.
void PutOwner(const Owner& owner);
// Writes the line with CR LF; trailing spaces are left out.
void EndLine();
// Puts s and ends the line with it.
void PutLine(std::string_view s);

// What a listing shows of vector n with value e after its value: the owner,
// padded, then (in a comparison, given the old value) how e relates to old,
// then the handler and its chain, or what the vector holds instead of one.
void PutHandler(const OwnerMap& map, std::uint8_t n, VectorEntry e, const VectorEntry* old);
// The column heads and the 256 vector lines of table, owners from map.
void WriteOwnerLines(const OwnerMap& map, const VectorEntry (&table)[VectorCount]);
// The chain: the way on of its first handler, then " > handler owner way"
// for every hop after it, then how it ends. No line end.
void PutChain(const HandlerChain& chain);
// How the chain was found, the blocks, the breaks and the multiplex programs.
void WriteBlockList(const OwnerMap& map);
// Where the memory chain came from, as the header and the block list say it.
void PutChainFinding(const OwnerMap& map);
