#pragma once
// How the display thread brings the board up to date. `Replay` sends every
// picture in order, each changed part as its whole block. `Latest` folds the
// pictures waiting in the ring into the newest one and sends only the dots
// that differ from what the board acknowledged, when that costs less line
// time.

#include <cctype>
#include <optional>
#include <string_view>

namespace ledboard {

enum class UpdateMode { Replay, Latest };

// "replay" or "latest" in any letter case; nullopt for anything else.
inline std::optional<UpdateMode> ParseUpdateMode(std::string_view text) {
    auto equalsIgnoringCase = [text](std::string_view word) {
        if (text.size() != word.size())
            return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
                return false;
        return true;
    };
    if (equalsIgnoringCase("replay"))
        return UpdateMode::Replay;
    if (equalsIgnoringCase("latest"))
        return UpdateMode::Latest;
    return std::nullopt;
}

inline const char* UpdateModeName(UpdateMode mode) {
    return mode == UpdateMode::Latest ? "latest" : "replay";
}

} // namespace ledboard
