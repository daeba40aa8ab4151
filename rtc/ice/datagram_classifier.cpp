#include "rtc/ice/datagram_classifier.h"

int ClassifyDatagram(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr || length <= 1) return kDatagramOther;
  const std::uint8_t first = data[0];
  if (first <= 3) return kDatagramStun;
  if (first >= 20 && first <= 63) return kDatagramDtls;
  if (first >= 128 && first <= 191) {
    // RFC 5761 section 4: with rtcp-mux, payload types 192..223 in the second byte are RTCP.
    return data[1] >= 192 && data[1] <= 223 ? kDatagramRtcp : kDatagramRtp;
  }
  return kDatagramOther;
}
