// Between the Windows-facing Winsock functions and their Linux back end: plain operations on a
// descriptor with neutral flags and addresses. Each returns 0 or the one Winsock error code that
// the Windows side reports; interrupted system calls are restarted inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ws2_32_backend {

enum class Family { kUnspecified, kInet, kInet6 };
enum class SocketType { kStream, kDatagram };

struct SocketAddress {
  Family family = Family::kUnspecified;
  std::uint16_t portNetworkOrder = 0;
  std::uint32_t flowInfo = 0;
  std::uint8_t ip[16] = {};  // IPv4 uses the first four bytes
  std::uint32_t scopeId = 0;
};

struct TransferFlags {
  bool peek = false;
  bool waitAll = false;
  bool outOfBand = false;
};

// The Winsock code of a Linux errno value.
int WinsockErrorFromErrno(int error);
int CreateSocket(Family family, SocketType type, int* fd);
void CloseDescriptor(int fd);
int Bind(int fd, const SocketAddress& address);
int Listen(int fd, int backlog);
// The accepted descriptor gets the listener's blocking mode.
int Accept(int fd, bool nonBlocking, SocketAddress* peer, int* acceptedFd);
int Connect(int fd, const SocketAddress& address);
// Every outgoing byte of every socket passes through here (send and sendto): the one place where
// a test seam can delay, drop or fail traffic. `to` is null for a connected send.
int SendBytes(int fd, const void* data, std::size_t length, TransferFlags flags, const SocketAddress* to,
              std::size_t* sent);
// `from` may be null. A datagram larger than the buffer fills it and fails with WSAEMSGSIZE.
int ReceiveBytes(int fd, void* data, std::size_t length, TransferFlags flags, SocketAddress* from,
                 std::size_t* received);
enum class ShutdownHow { kReceive, kSend, kBoth };
int Shutdown(int fd, ShutdownHow how);

enum class Option { kKeepAlive, kBroadcast, kSendBuffer, kReceiveBuffer, kSendTimeoutMs, kReceiveTimeoutMs,
                    kError, kType, kNoDelay, kV6Only };
int SetOption(int fd, Option option, std::uint32_t value);
// kError gives a Winsock code; kType 1 for stream and 2 for datagram sockets.
int GetOption(int fd, Option option, std::uint32_t* value);
int SetNonBlocking(int fd, bool nonBlocking);
int BytesAvailable(int fd, std::uint32_t* bytes);
int LocalAddress(int fd, SocketAddress* address);
int PeerAddress(int fd, SocketAddress* address);

struct PollEntry {
  int fd = -1;
  bool wantRead = false;
  bool wantWrite = false;
  bool readable = false;
  bool writable = false;
  bool error = false;
  bool hangup = false;
};
// timeoutMs < 0 waits without limit; `ready` counts entries with any result.
int Poll(std::vector<PollEntry>& entries, int timeoutMs, int* ready);

struct ResolvedAddress {
  SocketType type = SocketType::kStream;
  int protocol = 0;  // IANA numbers, the same on both systems
  SocketAddress address;
  std::string canonicalName;
};
struct ResolveRequest {
  const char* node = nullptr;
  const char* service = nullptr;
  Family family = Family::kUnspecified;
  int socketType = 0;  // 0 any, 1 stream, 2 datagram
  int protocol = 0;
  bool passive = false, canonicalName = false, numericHost = false, numericService = false, all = false,
       addressConfig = false, v4Mapped = false;
};
// 0 or the Winsock form of the resolver's error (WSAHOST_NOT_FOUND, WSATRY_AGAIN...).
int Resolve(const ResolveRequest& request, std::vector<ResolvedAddress>* results);
struct NameRequest {
  bool noFqdn = false, numericHost = false, nameRequired = false, numericService = false, datagram = false;
};
int NameOf(const SocketAddress& address, NameRequest flags, std::string* host, std::string* service);
// 1, 0 for text that is not an address of the family.
int AddressFromText(Family family, const char* text, std::uint8_t* bytes);
std::string AddressToText(Family family, const std::uint8_t* bytes);

}  // namespace ws2_32_backend
