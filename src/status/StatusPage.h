#pragma once
// GET /: the status page, one HTML document with its style and script
// inline: the board as the drivers see it, kept live from /events, and the
// program's state beside it. Nothing is loaded from anywhere else.

#include <string_view>

namespace ledboard {

std::string_view StatusPageHtml();

} // namespace ledboard
