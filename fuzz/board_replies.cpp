// The two readers of the serial line's bytes: the host's reply receiver and
// the board's frame reader. Any bytes, fed whole or in pieces, give the same
// packets and frames; the frame reader accounts for every byte once; a frame
// it calls valid decodes.
// Input: byte 0 the board address and the piece sizes, byte 1 the reply size
// and the length of the start text, then the start text, then the stream.
#include "BoardFrameReader.h"
#include "ReplyReceiver.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ledboard;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

template <typename Feed> void InPieces(std::string_view stream, std::size_t step, Feed feed) {
    std::size_t fed = 0;
    for (std::size_t piece = 0; fed < stream.size(); ++piece) {
        const std::size_t length = std::min(stream.size() - fed, 1 + (piece * step) % 23);
        feed(stream.substr(fed, length));
        fed += length;
    }
}

std::vector<std::string> Packets(const std::string& start, std::size_t replySize,
                                 std::string_view stream, std::size_t step) {
    std::vector<std::string> packets;
    ReplyReceiver receiver(std::string(1, STX), std::string(1, ETX));
    receiver.Configure(start, replySize,
                       [&](const std::string& packet) { packets.push_back(packet); });
    if (step == 0)
        receiver.Feed(stream);
    else
        InPieces(stream, step, [&](std::string_view piece) { receiver.Feed(piece); });
    return packets;
}

std::vector<BoardFrameResult> Frames(uint8_t addressByte, std::string_view stream,
                                     std::size_t step) {
    std::vector<BoardFrameResult> results;
    BoardFrameReader reader(addressByte);
    if (step == 0)
        reader.Feed(stream, results);
    else
        InPieces(stream, step, [&](std::string_view piece) { reader.Feed(piece, results); });
    reader.Flush(results);
    Check(!reader.HasPending());
    return results;
}

// Frames and their errors, with the stretches of noise between them joined:
// noise is reported as it arrives, so pieces may cut it in several.
std::vector<std::string> Outline(const std::vector<BoardFrameResult>& results) {
    const std::string noise = "bytes outside a frame: ";
    std::vector<std::string> outline;
    bool lastWasNoise = false;
    for (const BoardFrameResult& result : results) {
        const bool isNoise = result.Error.rfind(noise, 0) == 0;
        if (isNoise && lastWasNoise)
            outline.back() += result.Frame.Raw;
        else
            outline.push_back(isNoise ? "noise " + result.Frame.Raw
                                      : result.Error + " " + result.Frame.Raw);
        lastWasNoise = isNoise;
    }
    return outline;
}

void DecodeValid(const BoardFrame& frame) {
    Check(CheckCommandData(frame.Code, frame.Data).empty() || frame.IsStatusPoll);
    if (frame.Code == BoardCode::Bitmap) {
        const DecodedBitmap bitmap = DecodeBitmapCommand(frame.Data);
        Check(bitmap.Bits.size() ==
              static_cast<std::size_t>((bitmap.Rect.Width + 7) / 8) * bitmap.Rect.Height);
    } else if (frame.Code == BoardCode::FormatText) {
        const FormatTextInfo info = DecodeFormatTextCommand(frame.Data);
        Check(info.FirstColumn <= info.LastColumn);
    } else if (frame.Code == BoardCode::TitledInfo) {
        (void)DecodeTitledInfoCommand(frame.Data);
    } else if (frame.Code == BoardCode::SetTime) {
        (void)DecodeBoardDateTime(frame.Data);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint8_t addressByte = static_cast<uint8_t>((data[0] % 64) * 4);
    const std::size_t step = (data[0] >> 6) * 7 + 1;
    const std::size_t startLength = std::min<std::size_t>(data[1] % 8, size - 2);
    // As the link configures it: no size, or one beyond the start text.
    const std::size_t replySize =
        data[1] / 8 == 0 ? 0 : std::max<std::size_t>(data[1] / 8, startLength + 1);
    const std::string start(reinterpret_cast<const char*>(data) + 2, startLength);
    const std::string_view stream(reinterpret_cast<const char*>(data) + 2 + startLength,
                                  size - 2 - startLength);

    const std::vector<std::string> packets = Packets(start, replySize, stream, 0);
    for (const std::string& packet : packets) {
        Check(packet.compare(0, start.size(), start) == 0);
        if (replySize > 0)
            Check(packet.size() <= replySize);
        // A packet ends with the stop text unless the size cut it.
        Check(packet.size() == replySize || (packet.size() > start.size() && packet.back() == ETX));
        // The link's checks of what it received.
        int etx = 0;
        if (IsValidReply(packet, &etx))
            Check(etx >= 6 && static_cast<std::size_t>(etx) <= packet.size());
        (void)IsAcknowledgementOf(packet, BoardCode::Bitmap);
    }
    Check(Packets(start, replySize, stream, step) == packets);

    const std::vector<BoardFrameResult> frames = Frames(addressByte, stream, 0);
    std::string accounted;
    for (const BoardFrameResult& result : frames) {
        accounted += result.Frame.Raw;
        Check(result.Valid == result.Error.empty());
        if (result.Valid)
            DecodeValid(result.Frame);
    }
    Check(accounted == stream);
    Check(Outline(Frames(addressByte, stream, step)) == Outline(frames));
    return 0;
}
