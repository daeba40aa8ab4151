// The tray's end of the capture bridge: a pipe server that runs a capture for each host of this
// Windows session that asks, on the host's adapter, and hands the frames over through a shared
// keyed-mutex texture and a named event. Errors go nowhere but the answers on the pipe.
#pragma once

#include <atomic>
#include <string>

#include "capture/wgc/wgc_bridge_protocol.h"
#include "platform/d3d11/d3d11.h"
#include "platform/windows.h"

namespace brindle {

// Thread body: serves until `stop` is set or the pipe cannot be served (another tray of this
// session serves it already).
void RunWgcBridgeServer(const std::atomic<bool>& stop);

// One connection's thread: reads the request, serves it, then waits briefly for the host to
// close its end before disconnecting the instance; `done` is set last.
void RunWgcBridgeWorker(HANDLE pipe, SECURITY_ATTRIBUTES* security, const std::atomic<bool>& stop,
                        std::atomic<bool>& done);

// Reads, checks and answers one request on a connected instance.
void HandleWgcBridgeRequest(HANDLE pipe, SECURITY_ATTRIBUTES* security, const std::atomic<bool>& stop);

// Runs the capture for a valid request until the host leaves, the frame changes size or stop.
// False only for the failures answered with message 2 (`unsupported`) or 4.
bool ServeWgcBridgeClient(HANDLE pipe, const WgcBridgeRequest& request, SECURITY_ATTRIBUTES* security,
                          const std::atomic<bool>& stop, bool* unsupported);

// What CopyFrameToBridgeTexture found.
enum class BridgeCopy { kCopied, kDropped, kResized, kFailed };

// Copies one frame into the shared texture under key 0, hands it over with key 1 and sets the
// frame event; a frame of another size or format than the shared texture is kResized.
BridgeCopy CopyFrameToBridgeTexture(ID3D11DeviceContext* context, ID3D11Texture2D* frame, int contentWidth,
                                    int contentHeight, ID3D11Texture2D* shared, IDXGIKeyedMutex* mutex,
                                    HANDLE frameEvent);

}  // namespace brindle
