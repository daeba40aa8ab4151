#include "tests/rtc/pcap_writer.h"

#include <cstdio>

namespace {

void Le32(std::vector<std::uint8_t>* b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Le16(std::vector<std::uint8_t>* b, std::uint16_t v) { b->push_back(v & 0xFF), b->push_back(v >> 8); }
void Be16(std::vector<std::uint8_t>* b, std::uint16_t v) { b->push_back(v >> 8), b->push_back(v & 0xFF); }

}  // namespace

void PcapWriter::Add(std::uint16_t sourcePort, std::uint16_t destinationPort,
                     const std::vector<std::uint8_t>& payload) {
  Add(sourcePort, destinationPort, payload.data(), payload.size());
}

void PcapWriter::Add(std::uint16_t sourcePort, std::uint16_t destinationPort, const std::uint8_t* data,
                     std::size_t length) {
  if (file_.empty()) {
    Le32(&file_, 0xA1B2C3D4);
    Le16(&file_, 2);
    Le16(&file_, 4);
    Le32(&file_, 0);
    Le32(&file_, 0);
    Le32(&file_, 65535);
    Le32(&file_, 101);  // LINKTYPE_RAW: packets start with the IP header
  }
  std::vector<std::uint8_t> ip;
  std::uint16_t total = static_cast<std::uint16_t>(20 + 8 + length);
  ip.insert(ip.end(), {0x45, 0});
  Be16(&ip, total);
  ip.insert(ip.end(), {0, 0, 0x40, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1});
  std::uint32_t sum = 0;
  for (int i = 0; i < 20; i += 2) sum += (ip[i] << 8) | ip[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  ip[10] = static_cast<std::uint8_t>(~sum >> 8);
  ip[11] = static_cast<std::uint8_t>(~sum);
  Be16(&ip, sourcePort);
  Be16(&ip, destinationPort);
  Be16(&ip, static_cast<std::uint16_t>(8 + length));
  Be16(&ip, 0);  // no UDP checksum
  ip.insert(ip.end(), data, data + length);
  packets_++;
  Le32(&file_, packets_);
  Le32(&file_, 0);
  Le32(&file_, static_cast<std::uint32_t>(ip.size()));
  Le32(&file_, static_cast<std::uint32_t>(ip.size()));
  file_.insert(file_.end(), ip.begin(), ip.end());
}

bool PcapWriter::Save(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(file_.data(), 1, file_.size(), f) == file_.size();
  return std::fclose(f) == 0 && ok;
}
