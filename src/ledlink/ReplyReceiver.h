#pragma once
// Cuts board replies out of the received byte stream: from the start text
// on, a packet ends with the stop text or after `Size` characters, whichever
// comes first, and is delivered with both texts included. Bytes before the
// start text are dropped. Changing the start text or the size discards what
// was collected. Safe to configure from one thread while another feeds it.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace ledboard {

class ReplyReceiver {
public:
    using PacketHandler = std::function<void(const std::string& packet)>;

    ReplyReceiver(std::string startString, std::string stopString);

    // Sets start text, size and handler at once and discards collected bytes.
    void Configure(std::string startString, std::size_t size, PacketHandler onPacket);
    void Clear();
    // Delivers every packet completed by `data` to the handler (under the
    // receiver's lock, so a reconfiguration waits for the delivery).
    void Feed(std::string_view data);

    std::string StartString() const;
    std::size_t Size() const;

private:
    mutable std::mutex FLock;
    std::string FStartString;
    std::string FStopString;
    std::size_t FSize = 0;
    PacketHandler FOnPacket;
    std::string FBuffer;
    bool FInPacket = false;
};

} // namespace ledboard
