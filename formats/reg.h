// The REG export: a registry editor import file holding the table and one key per interrupt.
// SPDX-License-Identifier: MIT
#pragma once

#include "table/text.h"

void WriteRegFile(const Text& name);
