// Memory images opened beside the live machine (VEXMAP's sources): what a
// platform provides for memory_images.cpp, which does the rest (the kinds of
// dump, the ELF core laid out, the reads).
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "table/text.h"

// Maps the regular file at path read-only and shared, as it is: its bytes
// and size (null and 0 for an empty file, which has nothing to map). False
// with the reason (a short text of the system's) when it cannot.
bool MapImageFile(const char* path, const std::uint8_t*& bytes, std::size_t& size, Text& reason);
// Lets go of a mapping that MapImageFile made.
void UnmapImageFile(const std::uint8_t* bytes, std::size_t size);
// Called before each read of a mapped image, with its name: a page that the
// system cannot provide (a file cut short meanwhile) ends the run with a
// message that names it.
void GuardImageReads(const char* path);
