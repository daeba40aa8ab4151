#include "tests/rtc/transport_feedback_writer.h"

#include "rtc/byte_order.h"
#include "tests/rtc/rtcp_test_packets.h"

std::vector<std::uint8_t> WriteTransportFeedback(std::uint32_t senderSsrc, std::uint32_t mediaSsrc,
                                                 std::uint16_t baseSeq, const std::vector<std::int64_t>& arrivalUs,
                                                 std::uint8_t feedbackCount) {
  std::int64_t firstArrival = kFeedbackLost;
  for (std::int64_t a : arrivalUs) {
    if (a != kFeedbackLost) {
      firstArrival = a;
      break;
    }
  }
  std::int64_t referenceUnits = firstArrival == kFeedbackLost ? 0 : firstArrival / 64000;
  std::int64_t previous = referenceUnits * 64000;

  std::vector<std::uint8_t> symbols;
  std::vector<std::uint8_t> deltas;
  for (std::int64_t a : arrivalUs) {
    if (a == kFeedbackLost) {
      symbols.push_back(0);
      continue;
    }
    std::int64_t ticks = (a - previous) / 250;
    previous += ticks * 250;
    if (ticks >= 0 && ticks <= 255) {
      symbols.push_back(1);
      deltas.push_back(static_cast<std::uint8_t>(ticks));
    } else {
      symbols.push_back(2);
      PushBe16(&deltas, static_cast<std::uint16_t>(static_cast<std::int16_t>(ticks)));
    }
  }

  std::vector<std::uint8_t> out(20, 0);
  out[0] = 0x80 | 15;
  out[1] = 205;
  WriteBe32(&out[4], senderSsrc);
  WriteBe32(&out[8], mediaSsrc);
  WriteBe16(&out[12], baseSeq);
  WriteBe16(&out[14], static_cast<std::uint16_t>(arrivalUs.size()));
  WriteBe24(&out[16], static_cast<std::uint32_t>(referenceUnits) & 0xFFFFFF);
  out[19] = feedbackCount;
  for (std::size_t i = 0; i < symbols.size();) {
    std::size_t run = 1;
    while (i + run < symbols.size() && symbols[i + run] == symbols[i] && run < 0x1FFF) ++run;
    if (run >= 14) {
      PushBe16(&out, static_cast<std::uint16_t>((symbols[i] << 13) | run));
      i += run;
      continue;
    }
    std::uint16_t chunk = 0xC000;
    for (int k = 0; k < 7 && i < symbols.size(); ++k, ++i) chunk |= static_cast<std::uint16_t>(symbols[i] << (12 - 2 * k));
    PushBe16(&out, chunk);
  }
  out.insert(out.end(), deltas.begin(), deltas.end());
  while (out.size() % 4) out.push_back(0);
  WriteBe16(&out[2], static_cast<std::uint16_t>(out.size() / 4 - 1));
  return out;
}
