/*
 * Wraps a payload as one request packet; the checksum text is computed in either case, and withCrc
 * decides only whether it is appended.
 */
#include "packet.hpp"

#include "serial/checksum.hpp"

namespace printer {

std::string GETCRC(std::string_view payload) {
  return serial::CALCCRC(payload);
}

std::string BUILDPACKE(std::string_view payload, bool withCrc) {
  const std::string checksum = GETCRC(payload);
  std::string packet;
  packet.reserve(payload.size() + 6);
  packet += kEsc;
  packet += 'P';
  packet += payload;
  if (withCrc) packet += checksum;
  packet += kEsc;
  packet += kBackslash;
  return packet;
}

}  // namespace printer
