// The one in-memory interrupt vector table.
#include "table/vector_table.h"

VectorEntry VectorTable[VectorCount];
