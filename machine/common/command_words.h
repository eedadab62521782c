// The words of a command line, split as DOS splits a command tail: at every run
// of characters 0 to 32, with no quoting. Each platform hands over its command
// line in pieces (a host's arguments, or one whole line); a piece boundary
// counts as a separator, so both builds see the same words.
// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// Word n (from 1) of the count pieces, found in the pieces themselves with
// nothing copied; the empty word, with total the number of all words, when
// there are fewer than n.
std::string_view CommandWord(const char* const* pieces, int count, int n, int& total);
