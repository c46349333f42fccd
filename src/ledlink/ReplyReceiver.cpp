/*
 * Collects received bytes in a buffer and cuts packets out of it. Feed first looks for the start
 * text, then for the end of the packet, and hands over each finished packet before looking for the
 * next. What is left stays buffered for the next call, so a reply may arrive in pieces.
 */
#include "ReplyReceiver.h"

namespace ledboard {

ReplyReceiver::ReplyReceiver(std::string startString, std::string stopString)
    : FStartString(std::move(startString)), FStopString(std::move(stopString)) {}

void ReplyReceiver::Configure(std::string startString, std::size_t size, PacketHandler onPacket) {
    std::lock_guard lock(FLock);
    FStartString = std::move(startString);
    FSize = size;
    FOnPacket = std::move(onPacket);
    FBuffer.clear();
    FInPacket = false;
}

void ReplyReceiver::Clear() {
    std::lock_guard lock(FLock);
    FBuffer.clear();
    FInPacket = false;
}

std::string ReplyReceiver::StartString() const {
    std::lock_guard lock(FLock);
    return FStartString;
}

std::size_t ReplyReceiver::Size() const {
    std::lock_guard lock(FLock);
    return FSize;
}

void ReplyReceiver::Feed(std::string_view data) {
    // The lock is held while the handler runs and is not recursive, so a handler must not call
    // this receiver's methods.
    std::lock_guard lock(FLock);
    FBuffer.append(data);
    for (;;) {
        if (!FInPacket) {
            if (FStartString.empty()) {
                FInPacket = true;
            } else {
                const std::size_t start = FBuffer.find(FStartString);
                if (start == std::string::npos) {
                    // Keep only a tail that may still grow into the start text.
                    const std::size_t keep = FStartString.size() - 1;
                    // With a start text of 3 characters the last 2 bytes stay, since the next
                    // bytes may complete it.
                    if (FBuffer.size() > keep)
                        FBuffer.erase(0, FBuffer.size() - keep);
                    return;
                }
                FBuffer.erase(0, start);
                FInPacket = true;
            }
        }
        // The stop text is looked for after the start text.
        std::size_t end = std::string::npos;
        if (!FStopString.empty()) {
            // Skipping the start text keeps a stop text that equals it, or occurs in it, from
            // ending the packet at once.
            const std::size_t stop = FBuffer.find(FStopString, FStartString.size());
            if (stop != std::string::npos)
                end = stop + FStopString.size();
        }
        // A size of 0 switches the length limit off. With size 10, a stop text ending at 8 cuts
        // there, while one ending at 12 gives way to a cut at 10.
        if (FSize > 0 && FBuffer.size() >= FSize && (end == std::string::npos || end > FSize))
            end = FSize;
        // FInPacket stays set, so the next Feed goes on looking for the end only.
        if (end == std::string::npos)
            return;
        const std::string packet = FBuffer.substr(0, end);
        FBuffer.erase(0, end);
        FInPacket = false;
        if (FOnPacket)
            FOnPacket(packet);
    }
}

} // namespace ledboard
