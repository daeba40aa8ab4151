// tshark's STUN dissector reads the messages we build: written to a pcap as UDP on port 3478,
// read back field by field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rtc/ice/stun_message.h"
#include "tests/rtc/command_output.h"
#include "tests/rtc/ice/stun_test_support.h"
#include "tests/support/test_environment.h"

namespace {

using namespace brindle::stun_test;

void Put16(std::vector<std::uint8_t>* out, std::uint32_t v) {
  out->push_back(static_cast<std::uint8_t>(v >> 8));
  out->push_back(static_cast<std::uint8_t>(v));
}

void PutLe32(std::ofstream& out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 24)};
  out.write(bytes, 4);
}

// One IPv4/UDP packet (LINKTYPE_RAW) from 127.0.0.1:3478 to 127.0.0.2:40000; a zero UDP
// checksum means "none" over IPv4.
std::vector<std::uint8_t> UdpPacket(const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> packet = {0x45, 0x00};
  Put16(&packet, 20 + 8 + static_cast<std::uint32_t>(payload.size()));
  packet.insert(packet.end(), {0, 0, 0x40, 0x00, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 2});
  std::uint32_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum += (packet[i] << 8) | packet[i + 1];
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  packet[10] = static_cast<std::uint8_t>(~sum >> 8);
  packet[11] = static_cast<std::uint8_t>(~sum);
  Put16(&packet, 3478);
  Put16(&packet, 40000);
  Put16(&packet, 8 + static_cast<std::uint32_t>(payload.size()));
  Put16(&packet, 0);
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

void WritePcap(const std::string& path, const std::vector<std::vector<std::uint8_t>>& payloads) {
  std::ofstream out(path, std::ios::binary);
  PutLe32(out, 0xA1B2C3D4);
  PutLe32(out, 0x00040002);  // Version 2.4.
  PutLe32(out, 0);
  PutLe32(out, 0);
  PutLe32(out, 65535);
  PutLe32(out, 101);  // LINKTYPE_RAW.
  std::uint32_t second = 1;
  for (const auto& payload : payloads) {
    const std::vector<std::uint8_t> packet = UdpPacket(payload);
    PutLe32(out, second++);
    PutLe32(out, 0);
    PutLe32(out, static_cast<std::uint32_t>(packet.size()));
    PutLe32(out, static_cast<std::uint32_t>(packet.size()));
    out.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
  }
}

// The dissected packets, one line each.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("0x", 0) == 0) lines.push_back(line);  // Skips tshark's notes on stderr.
  }
  return lines;
}

TEST(StunTshark, DissectsOurRequestsAndResponses) {
  const std::uint8_t txid[12] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xa9, 0xba, 0xcb};
  std::vector<std::vector<std::uint8_t>> messages;
  std::uint8_t buffer[kStunMaxRequestBytes];
  int length = StunBuildBindingRequest("brws", "HostUfrg", "browserPassword012345678", 0x0123456789ABCDEFull, txid,
                                       buffer, sizeof(buffer));
  ASSERT_GT(length, 0);
  messages.emplace_back(buffer, buffer + length);
  const Address v4 = Ipv4("192.0.2.1", 32853);
  length = StunBuildBindingSuccess(txid, v4.get(), v4.length, "HostPassword0123456789ab", 0, buffer, sizeof(buffer));
  ASSERT_EQ(length, 64);
  messages.emplace_back(buffer, buffer + length);
  const Address v6 = Ipv6("2001:db8:1234:5678:11:2233:4455:6677", 50000);
  length = StunBuildBindingSuccess(txid, v6.get(), v6.length, "HostPassword0123456789ab", 1, buffer, sizeof(buffer));
  ASSERT_EQ(length, 88);
  messages.emplace_back(buffer, buffer + length);

  // A spoiled FINGERPRINT, to show the dissector does check it.
  std::vector<std::uint8_t> spoiled = messages[1];
  spoiled.back() ^= 0x01;
  messages.push_back(spoiled);

  brindle::test::ScopedTempDir dir;
  const std::string pcap = (dir.path() / "stun.pcap").string();
  WritePcap(pcap, messages);
  const std::string output = CommandOutput(
      "tshark -n -r '" + pcap + "' -d udp.port==3478,stun -T fields -E separator='|' -e stun.type -e stun.length "
      "-e stun.id -e stun.att.username -e stun.att.priority -e stun.att.tie-breaker -e stun.att.ipv4-xord "
      "-e stun.att.ipv4 -e stun.att.ipv6 -e stun.att.port -e stun.att.crc32.status -e _ws.expert");
  const std::vector<std::string> lines = Lines(output);
  // Checksum status 1 is "good", 0 "bad" (the dissector's checksum states).
  ASSERT_EQ(lines.size(), 4u) << output;
  EXPECT_EQ(lines[0], "0x0001|72|102132435465768798a9bacb|brws:HostUfrg|1845494271|0123456789abcdef|||||1|")
      << output;
  EXPECT_EQ(lines[1], "0x0101|44|102132435465768798a9bacb||||e112a643|192.0.2.1||32853|1|") << output;
  EXPECT_EQ(lines[2], "0x0101|68|102132435465768798a9bacb||||||2001:db8:1234:5678:11:2233:4455:6677|50000|1|")
      << output;
  EXPECT_NE(lines[3].find("|32853|0|Expert Info (Warning/Checksum): Bad Fingerprint"), std::string::npos) << output;
}

}  // namespace
