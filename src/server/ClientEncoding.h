#pragma once
// The text encoding of the command lines clients send. The program works in
// Windows-1250 bytes; a client that writes UTF-8 has its lines converted
// before they are handled.

#include <optional>
#include <string>
#include <string_view>

namespace ledboard {

enum class ClientEncoding { Windows1250, Utf8 };

// "windows-1250" or "utf-8" (case does not matter, "cp1250" and "utf8" too);
// nothing for any other name.
std::optional<ClientEncoding> ClientEncodingFromName(std::string_view name);

// UTF-8 bytes to Windows-1250 bytes. A character Windows-1250 has no form
// for, and each malformed UTF-8 sequence, becomes '?'; a byte order mark at
// the start is dropped.
std::string Utf8ToWindows1250(std::string_view utf8);

// A received line as the program handles it.
std::string ClientLineToProgramText(std::string line, ClientEncoding encoding);

} // namespace ledboard
