// Reading the sockets' replies. A reply is told by its two letters at bytes 4 and 5 alone; its
// magic, its length word and any MAC address in it play no part. Nothing here reads beyond the
// end of a datagram: too short a datagram gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zolt/packet.h"

namespace zolt {

using TReplyBytes = std::span<const std::uint8_t>;

// Bytes 4 (high) and 5 (low) as one word; nothing for a datagram of fewer than 6 bytes.
std::optional<std::uint16_t> ReplyCommandWord(TReplyBytes data);

// The state that "dc" and "qa" replies carry: their last byte, whatever their length.
// data must not be empty.
std::int32_t ReplyState(TReplyBytes data);

// The MAC text of a scan reply, from bytes 7 to 12; nothing for fewer than 13 bytes.
std::optional<std::string> ScanReplyMacText(TReplyBytes data);

// "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X".
std::string MacText(const TMacAddress& mac_address);

}  // namespace zolt
