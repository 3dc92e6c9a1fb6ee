/*
 * Reads the command word, the state byte and a scan reply's MAC from received datagrams. The word
 * and the MAC are length-checked before they are copied. MacText formats the bytes as
 * dash-separated uppercase hex.
 */
#include "zolt/reply.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zolt {

namespace {

constexpr std::size_t kScanReplyMacOffset = 7;
// 13 bytes, so that all six MAC bytes from offset 7 are present.
constexpr std::size_t kScanReplyLeastSize = kScanReplyMacOffset + 6;

}  // namespace

std::optional<std::uint16_t> ReplyCommandWord(TReplyBytes data) {
  TSimpleHeader header;
  if (data.size() < sizeof(header)) return std::nullopt;
  std::memcpy(&header, data.data(), sizeof(header));
  return header.Command.Value();
}

std::int32_t ReplyState(TReplyBytes data) {
  return data.back();
}

std::optional<std::string> ScanReplyMacText(TReplyBytes data) {
  if (data.size() < kScanReplyLeastSize) return std::nullopt;
  TMacAddress mac_address;
  std::copy_n(data.begin() + kScanReplyMacOffset, mac_address.size(), mac_address.begin());
  return MacText(mac_address);
}

std::string MacText(const TMacAddress& mac_address) {
  // 18 chars: six two-digit groups and five dashes make 17, plus the terminator.
  char text[18];
  std::snprintf(text, sizeof(text), "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", mac_address[0], mac_address[1],
                mac_address[2], mac_address[3], mac_address[4], mac_address[5]);
  return text;
}

}  // namespace zolt
