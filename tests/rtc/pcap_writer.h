// Writes UDP datagrams into a classic pcap file (raw IPv4 link type) for tshark to read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PcapWriter {
 public:
  void Add(std::uint16_t sourcePort, std::uint16_t destinationPort, const std::vector<std::uint8_t>& payload);
  void Add(std::uint16_t sourcePort, std::uint16_t destinationPort, const std::uint8_t* data, std::size_t length);
  bool Save(const std::string& path) const;

 private:
  std::vector<std::uint8_t> file_;
  std::uint32_t packets_ = 0;
};
