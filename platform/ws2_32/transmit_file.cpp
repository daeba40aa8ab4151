// The Windows-facing TransmitFile: argument, socket and file checks and the documented results.
#include <memory>
#include <string>

#include "platform/base/kernel_object.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_object.h"
#include "platform/ws2_32/mswsock.h"
#include "platform/ws2_32/send_fault_seam.h"
#include "platform/ws2_32/socket_table.h"
#include "platform/ws2_32/transmit_file_backend.h"

namespace {

BOOL Fail(int code) {
  WSASetLastError(code);
  return FALSE;
}

}  // namespace

BOOL TransmitFile(SOCKET hSocket, HANDLE hFile, DWORD nNumberOfBytesToWrite, DWORD, LPVOID lpOverlapped,
                  LPTRANSMIT_FILE_BUFFERS lpTransmitBuffers, DWORD dwReserved) {
  ws2_32::SocketRef entry(hSocket);
  if (!entry) return FALSE;
  if (lpOverlapped != nullptr || dwReserved != 0) return Fail(WSAEOPNOTSUPP);
  if (entry->type != SOCK_STREAM) return Fail(WSAENOTCONN);
  ws2_32_backend::FileSend unit;
  std::shared_ptr<brindle::platform::FileObject> file;
  if (hFile != nullptr) {
    file = brindle::platform::LookupHandleAs<brindle::platform::FileObject>(hFile, brindle::platform::ObjectType::kFile);
    if (!file) return Fail(WSAEINVAL);
    unit.fileFd = file->descriptor();
    unit.fileBytes = nNumberOfBytesToWrite;
  }
  if (lpTransmitBuffers != nullptr) {
    const TRANSMIT_FILE_BUFFERS& buffers = *lpTransmitBuffers;
    if ((buffers.Head == nullptr && buffers.HeadLength > 0) || (buffers.Tail == nullptr && buffers.TailLength > 0)) {
      return Fail(WSAEFAULT);
    }
    unit.head = buffers.Head;
    unit.headLength = buffers.HeadLength;
    unit.tail = buffers.Tail;
    unit.tailLength = buffers.TailLength;
  }
  if (const int fault = ws2_32_seam::TakeSendFault(hSocket)) return Fail(fault);
  std::string observed;
  const bool observing = ws2_32_seam::ObservingSends();
  int error = ws2_32_backend::SendFileUnit(entry->fd, unit, observing ? &observed : nullptr);
  if (error == WSAECONNRESET && entry->sendShutdown) error = WSAESHUTDOWN;
  if (error == static_cast<int>(ERROR_HANDLE_EOF)) {
    SetLastError(ERROR_HANDLE_EOF);
    return FALSE;
  }
  if (error != 0) {
    if (entry->closed) return Fail(WSAEINTR);
    return Fail(error == WSAEWOULDBLOCK && !entry->nonBlocking ? WSAETIMEDOUT : error);
  }
  if (observing) ws2_32_seam::ObserveSend(hSocket, observed);
  return TRUE;
}
