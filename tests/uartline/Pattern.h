#pragma once
// The bytes the probes send: byte i of everything a probe wrote. The period
// of 251 is no power of two, so a lost or repeated block shows.

#include <cstddef>
#include <string>

inline char PatternByte(std::size_t index) {
    return static_cast<char>((index * 37 + 11) % 251);
}

inline std::string PatternBytes(std::size_t first, std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = PatternByte(first + i);
    return bytes;
}
