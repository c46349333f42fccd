#pragma once
// The older binary layout file: resolution text, 36-byte region records and
// the two file lists. Only the tools and tests read it; the program reads the
// INI form.

#include "Layout.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ledboard {

// Both throw BoardError on a short or bad file, keeping what was read.
void LoadBinaryLayout(Layout& layout, const uint8_t* data, std::size_t size);
void LoadBinaryLayoutFile(Layout& layout, const std::string& fileName);

} // namespace ledboard
