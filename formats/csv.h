// The CSV export: a header row and one row of six fields per vector.
// SPDX-License-Identifier: MIT
#pragma once

#include "table/text.h"

void WriteCsvFile(const Text& name);
