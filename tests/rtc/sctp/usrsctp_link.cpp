/*
 * Runs two SCTP stacks against each other in one thread: the project's association as host and a
 * usrsctp socket as peer. The output callback of each stack merely queues a packet; Step passes
 * queued packets through a delay list and a random drop, reorder and duplicate stage into the
 * other stack, then runs both timers. No packet is delivered between Steps, so a caller connects
 * with Open, then alternates PeerSend with Step and reads the public vectors that the receive
 * callbacks fill. Captured packets can be written out as a pcap file.
 */
#include "tests/rtc/sctp/usrsctp_link.h"

#include <usrsctp.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "rtc/sctp/data_channel.h"

namespace {

constexpr uint16_t kPort = 5000;
constexpr uint32_t kPpidDcepWire = 50;
constexpr uint32_t kPpidBinaryWire = 53;
constexpr uint32_t kPpidBinaryEmptyWire = 57;

uint64_t SteadyUs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void InitUsrsctpOnce(int (*output)(void*, void*, size_t, uint8_t, uint8_t)) {
  // usrsctp keeps its state per process, so the first link's output callback serves all later
  // links; PeerOutput tells them apart by the address it is handed.
  static std::once_flag once;
  std::call_once(once, [output] {
    // Single-threaded: the link drives usrsctp's timers itself.
    usrsctp_init_nothreads(0, output, nullptr);
    // As browsers configure it: no ECN, ASCONF or AUTH; partial reliability on.
    usrsctp_sysctl_set_sctp_ecn_enable(0);
    usrsctp_sysctl_set_sctp_asconf_enable(0);
    usrsctp_sysctl_set_sctp_auth_enable(0);
    usrsctp_sysctl_set_sctp_pr_enable(1);
  });
}

sockaddr_conn ConnAddress(void* self) {
  sockaddr_conn address{};
  address.sconn_family = AF_CONN;
  address.sconn_port = htons(kPort);
  // The link's own pointer is the address: usrsctp hands it back to PeerOutput, and Deliver names
  // it to usrsctp_conninput.
  address.sconn_addr = self;
  return address;
}

std::string DcepOpenMessage(const std::string& label) {
  // Twelve header bytes precede the label. Its length is stored big-endian in bytes 8 and 9, so it
  // must fit 16 bits: a 300-byte label gives 1 and 44. The bytes left zero include the protocol
  // length, so no protocol string follows.
  std::string m(12, '\0');
  m[0] = 3;  // DATA_CHANNEL_OPEN, reliable ordered
  m[8] = static_cast<char>(label.size() >> 8);
  m[9] = static_cast<char>(label.size());
  return m + label;
}

}  // namespace

UsrsctpLink::UsrsctpLink(LinkImpairment impairment, uint32_t seed, int32_t dtlsLimit, bool realClock)
    : impairment_(impairment), random_(seed), dtlsLimit_(dtlsLimit), realClock_(realClock) {
  InitUsrsctpOnce(PeerOutput);
  startUs_ = SteadyUs();
  lastTimerUs_ = NowUs();

  SctpAssociationConfig config{};
  config.userData = this;
  config.output = HostOutput;
  config.packetLimit = HostPacketLimit;
  config.onOpen = HostOpen;
  config.onMessage = HostMessage;
  host_ = SctpAssociationCreate(&config);

  usrsctp_register_address(this);
  peer_ = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, PeerReceive, nullptr, 0, this);
  // A blocking connect could not finish here, since the answering packets arrive only through Step
  // on this same thread.
  usrsctp_set_non_blocking(peer_, 1);
  const int on = 1;
  usrsctp_setsockopt(peer_, IPPROTO_SCTP, SCTP_RECVRCVINFO, &on, sizeof on);
  usrsctp_setsockopt(peer_, IPPROTO_SCTP, SCTP_NODELAY, &on, sizeof on);
  const int buffer = 4 * 1024 * 1024;
  usrsctp_setsockopt(peer_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  usrsctp_setsockopt(peer_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  linger noLinger{1, 0};  // close with ABORT
  usrsctp_setsockopt(peer_, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
  sctp_rtoinfo rto{};
  rto.srto_initial = 200;
  rto.srto_min = 100;
  rto.srto_max = 1000;
  usrsctp_setsockopt(peer_, IPPROTO_SCTP, SCTP_RTOINFO, &rto, sizeof rto);
  sctp_initmsg init{};
  init.sinit_num_ostreams = 64;
  init.sinit_max_instreams = 64;
  usrsctp_setsockopt(peer_, IPPROTO_SCTP, SCTP_INITMSG, &init, sizeof init);
  // Browsers cut packets for a 1,200-byte path (RFC 8261 section 5).
  sctp_paddrparams params{};
  params.spp_flags = SPP_PMTUD_DISABLE;
  params.spp_pathmtu = 1200;
  sockaddr_conn address = ConnAddress(this);
  std::memcpy(&params.spp_address, &address, sizeof address);
  usrsctp_setsockopt(peer_, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, &params, sizeof params);

  // Both ends use the same address and port. The options above come first because connect starts
  // the handshake, and the INIT carries the stream counts.
  usrsctp_bind(peer_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  usrsctp_connect(peer_, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

UsrsctpLink::~UsrsctpLink() {
  // Closing can still emit an ABORT through PeerOutput, so it comes while the address is
  // registered and the queues exist.
  usrsctp_close(peer_);
  usrsctp_deregister_address(this);
  usrsctp_handle_timers(10000);
  SctpAssociationFree(host_);
}

uint64_t UsrsctpLink::NowUs() const { return realClock_ ? SteadyUs() - startUs_ : simulatedUs_; }

int UsrsctpLink::HostOutput(void* self, const uint8_t* packet, int32_t length) {
  auto* link = static_cast<UsrsctpLink*>(self);
  std::string bytes(reinterpret_cast<const char*>(packet), static_cast<size_t>(length));
  if (static_cast<size_t>(length) > link->largestHostPacket) link->largestHostPacket = static_cast<size_t>(length);
  if (link->capture) link->captured.push_back({true, bytes});
  link->toPeer_.push_back(std::move(bytes));
  return length;
}

int32_t UsrsctpLink::HostPacketLimit(void* self) { return static_cast<UsrsctpLink*>(self)->dtlsLimit_; }

void UsrsctpLink::HostOpen(void* self, uint16_t, const char* label) { static_cast<UsrsctpLink*>(self)->hostOpens.push_back(label); }

void UsrsctpLink::HostMessage(void* self, uint16_t streamId, uint32_t ppid, const uint8_t* data, uint32_t length) {
  auto* link = static_cast<UsrsctpLink*>(self);
  link->hostReceived.push_back({streamId, ppid, std::string(reinterpret_cast<const char*>(data), length), link->NowUs()});
}

int UsrsctpLink::PeerOutput(void* addr, void* buffer, size_t length, uint8_t, uint8_t) {
  auto* link = static_cast<UsrsctpLink*>(addr);
  std::string bytes(static_cast<const char*>(buffer), length);
  if (link->capture) link->captured.push_back({false, bytes});
  link->toHost_.push_back(std::move(bytes));
  return 0;
}

int UsrsctpLink::PeerReceive(struct socket*, union sctp_sockstore, void* data, size_t length, struct sctp_rcvinfo info,
                             int flags, void* self) {
  auto* link = static_cast<UsrsctpLink*>(self);
  if (!data) return 1;
  if (!(flags & MSG_NOTIFICATION)) {
    // A large message may come in several pieces; they collect here until MSG_EOR marks the last,
    // and only then does a LinkMessage appear. usrsctp gives the PPID as it was on the wire, hence
    // ntohl.
    link->peerPartial_.append(static_cast<const char*>(data), length);
    if (flags & MSG_EOR) {
      link->peerReceived.push_back({info.rcv_sid, ntohl(info.rcv_ppid), std::move(link->peerPartial_), link->NowUs()});
      link->peerPartial_.clear();
    }
  }
  std::free(data);
  return 1;
}

void UsrsctpLink::Deliver(std::vector<std::string>& batch, bool toHost) {
  std::vector<std::string>& held = toHost ? heldToHost_ : heldToPeer_;
  std::vector<std::string> packets;
  // Packets held back earlier go first now and face all three draws again, so one may be held for
  // several rounds or still be dropped. With A, B, C and B held, this call delivers A and C; the
  // next starts with B.
  packets.swap(held);
  for (std::string& p : batch) packets.push_back(std::move(p));
  batch.clear();
  std::uniform_real_distribution<double> chance(0, 1);
  std::vector<std::string> out;
  for (std::string& p : packets) {
    if (chance(random_) < impairment_.drop) continue;
    if (chance(random_) < impairment_.reorder) {
      held.push_back(std::move(p));  // overtaken by everything of this round
      continue;
    }
    if (chance(random_) < impairment_.duplicate) out.push_back(p);
    out.push_back(std::move(p));
  }
  for (std::string& p : out) {
    const uint64_t start = SteadyUs();
    if (toHost) {
      SctpHandlePacket(host_, reinterpret_cast<const uint8_t*>(p.data()), static_cast<int32_t>(p.size()), NowUs() / 1000);
      hostUs += static_cast<double>(SteadyUs() - start);
    } else {
      usrsctp_conninput(this, p.data(), p.size(), 0);
      peerUs += static_cast<double>(SteadyUs() - start);
    }
  }
}

void UsrsctpLink::Transmit(std::vector<std::string>& sent, std::vector<Delayed>& wire, std::vector<std::string>* arrived) {
  const uint64_t now = NowUs();
  for (std::string& p : sent) wire.push_back({now + impairment_.delayMs * 1000ull, std::move(p)});
  sent.clear();
  size_t kept = 0;
  for (size_t i = 0; i < wire.size(); ++i) {
    // Compacts in place, keeping order: if only the first of three is due, the second moves to
    // slot 0, the third to slot 1, and kept ends at 2. The index test avoids moving an element
    // onto itself.
    if (wire[i].dueUs <= now)
      arrived->push_back(std::move(wire[i].packet));
    else if (i != kept++)
      wire[kept - 1] = std::move(wire[i]);
  }
  wire.resize(kept);
}

void UsrsctpLink::Step() {
  // Each delivery can produce answers; they wait for the next round, as on a real wire.
  std::vector<std::string> batch;
  Transmit(toHost_, wireToHost_, &batch);
  Deliver(batch, true);
  Transmit(toPeer_, wireToPeer_, &batch);
  Deliver(batch, false);
  // Deliveries of one round thus share a timestamp in simulated time, and the timers see the next
  // millisecond.
  if (!realClock_) simulatedUs_ += 1000;
  uint64_t now = NowUs();
  uint64_t start = SteadyUs();
  SctpOnTimer(host_, now / 1000);
  hostUs += static_cast<double>(SteadyUs() - start);
  uint32_t elapsedMs = static_cast<uint32_t>((now - lastTimerUs_) / 1000);
  if (elapsedMs) {
    start = SteadyUs();
    usrsctp_handle_timers(elapsedMs);
    peerUs += static_cast<double>(SteadyUs() - start);
    // Only whole milliseconds are consumed: after 2,700 us usrsctp gets 2, and the other 700 count
    // towards a later Step.
    lastTimerUs_ += static_cast<uint64_t>(elapsedMs) * 1000;
  }
}

bool UsrsctpLink::PeerSend(uint16_t streamId, const std::string& data) {
  sctp_sndinfo info{};
  info.snd_sid = streamId;
  info.snd_ppid = htonl(data.empty() ? kPpidBinaryEmptyWire : kPpidBinaryWire);
  // SCTP cannot carry an empty message, so a single zero byte goes out and the PPID marks it as
  // empty.
  static const char kZero = 0;
  const void* bytes = data.empty() ? &kZero : data.data();
  size_t length = data.empty() ? 1 : data.size();
  const uint64_t start = SteadyUs();
  const bool queued = usrsctp_sendv(peer_, bytes, length, nullptr, 0, &info, sizeof info, SCTP_SENDV_SNDINFO, 0) >= 0;
  peerUs += static_cast<double>(SteadyUs() - start);
  return queued;
}

bool UsrsctpLink::Open(uint16_t streamId, const std::string& label, uint64_t maxMs) {
  bool openSent = false;
  for (uint64_t endUs = NowUs() + maxMs * 1000; NowUs() < endUs;) {
    Step();
    // The OPEN waits until the host reports a nonzero state, and is tried again next round if
    // usrsctp refuses it.
    if (!openSent && SctpGetState(host_)) {
      sctp_sndinfo info{};
      info.snd_sid = streamId;
      info.snd_ppid = htonl(kPpidDcepWire);
      std::string open = DcepOpenMessage(label);
      openSent = usrsctp_sendv(peer_, open.data(), open.size(), nullptr, 0, &info, sizeof info, SCTP_SENDV_SNDINFO, 0) >= 0;
    }
    // A one-byte DCEP message of value 2 is the ACK. It stays in peerReceived after Open returns,
    // ahead of later application messages.
    for (const LinkMessage& m : peerReceived) {
      if (m.ppid == kPpidDcepWire && m.data == std::string(1, '\x02') && m.streamId == streamId && SctpIsChannelOpen(host_))
        return true;
    }
  }
  return false;
}

bool WriteSctpPcap(const std::string& path, const std::vector<std::pair<bool, std::string>>& packets) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const uint32_t header[6] = {0xA1B2C3D4, 0x00040002, 0, 0, 65535, 101};  // LINKTYPE_RAW
  std::fwrite(header, sizeof header, 1, file);
  uint32_t seconds = 1;
  for (const auto& [fromHost, sctp] : packets) {
    uint8_t ip[20] = {0x45, 0, 0, 0, 0, 0, 0, 0, 64, 132, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
    if (!fromHost) {
      ip[15] = 2;
      ip[19] = 1;
    }
    // Total length includes the 20 header bytes and has to fit 16 bits, which bounds a packet at
    // 65,515 bytes.
    uint16_t total = static_cast<uint16_t>(sizeof ip + sctp.size());
    ip[2] = static_cast<uint8_t>(total >> 8);
    ip[3] = static_cast<uint8_t>(total);
    // Bytes 10 and 11 are still zero, as the checksum requires. For a 100-byte packet the sum is
    // 0x99FF, nothing needs folding, and the bytes become 0x66 and 0x00.
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += static_cast<uint32_t>(ip[i] << 8 | ip[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = static_cast<uint8_t>(~sum >> 8);
    ip[11] = static_cast<uint8_t>(~sum);
    const uint32_t record[4] = {seconds++, 0, total, total};
    std::fwrite(record, sizeof record, 1, file);
    std::fwrite(ip, sizeof ip, 1, file);
    std::fwrite(sctp.data(), sctp.size(), 1, file);
  }
  return std::fclose(file) == 0;
}
