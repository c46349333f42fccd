#pragma once
// What the windows show of the board link.

namespace ledboard {

enum class LinkState {
    Off,       // the board is not driven
    PortOpen,  // open, the board has not answered yet
    Answering, // the board acknowledges its frames
    Silent,    // frames in a row went unanswered
    PortLost,  // the port failed or is missing; retrying
};

inline const char* LinkStateText(LinkState state) {
    switch (state) {
    case LinkState::PortOpen:
        return "port open";
    case LinkState::Answering:
        return "board answering";
    case LinkState::Silent:
        return "board not answering";
    case LinkState::PortLost:
        return "port lost, retrying";
    case LinkState::Off:
        break;
    }
    return "";
}

} // namespace ledboard
