// The REG export: a registry editor import file holding the table and one key per interrupt.
#pragma once

#include "table/text.h"

void WriteRegFile(const Text& name);
