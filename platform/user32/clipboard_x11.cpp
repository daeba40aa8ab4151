// The CLIPBOARD selection as this process's clipboard. One thread of the process owns a hidden
// window on a connection of its own: it answers other clients' requests (TARGETS, TIMESTAMP,
// MULTIPLE and each offer, INCR for offers larger than one request, ICCCM 2.5 and 2.6.2), asks
// other owners for their content
// (following INCR on the way in as well), and counts the owner changes XFixes reports. The other
// threads hand it jobs and wait for their results within a bound.
#include "platform/user32/clipboard_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/x11/x_connection.h"
#include "platform/x11/x_error_trap.h"
#include "platform/x11/x_property.h"

namespace brindle::platform {
namespace {

using Clock = std::chrono::steady_clock;

// An owner that never answers a request, or stops in the middle of an incremental transfer.
constexpr auto kReplyTimeout = std::chrono::milliseconds(2000);
// Larger than anything the program reads from the clipboard (2 MiB texts, 32 MiB image files as
// PNG); a bigger offer is refused rather than held in memory.
constexpr std::size_t kMaxReadBytes = 0x4000000;
// Offers above this size go out in pieces of this size (INCR), well below every server's
// maximum request.
constexpr std::size_t kIncrPieceBytes = 0x40000;
// A server timestamp for a claim arrives with one round trip; a server that gives none leaves the
// claim at CurrentTime.
constexpr auto kTimestampTimeout = std::chrono::milliseconds(1000);
// A client that stops taking the pieces of an incremental transfer is given up after this time.
constexpr auto kServeTimeout = std::chrono::seconds(5);
// How long a caller waits for the clipboard thread: a read may take its reply time, then the
// pieces of an incremental transfer.
constexpr auto kJobTimeout = std::chrono::seconds(30);

struct Offer {
  std::string target;
  std::function<std::string()> make;
  std::shared_ptr<const std::string> bytes;  // made at the first request
};

// An incremental transfer to another client: the next piece goes when the client deletes the
// property (ICCCM 2.7.2).
struct OutgoingTransfer {
  Window requestor;
  Atom property;
  Atom type;
  std::shared_ptr<const std::string> bytes;
  std::size_t sent = 0;
  bool finished = false;
  Clock::time_point lastActivity;
};

struct ReadResult {
  Atom type = None;
  int format = 0;
  std::string bytes;  // format 32 items as 32-bit values
};

class ClipboardThread {
 public:
  ClipboardThread() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    std::thread([this] { Run(); }).detach();
  }

  // Runs `job` on the clipboard thread and hands back its result, or `fallback` when it did not
  // finish in time.
  template <typename Result>
  Result Call(std::function<Result()> job, Result fallback) {
    struct Slot {
      std::mutex mutex;
      std::condition_variable done;
      std::optional<Result> result;
    };
    auto slot = std::make_shared<Slot>();
    {
      std::lock_guard hold(mutex_);
      jobs_.push_back([slot, job = std::move(job)] {
        Result result = job();
        std::lock_guard hold(slot->mutex);
        slot->result = std::move(result);
        slot->done.notify_all();
      });
    }
    const std::uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    std::unique_lock wait(slot->mutex);
    if (!slot->done.wait_for(wait, kJobTimeout, [&] { return slot->result.has_value(); })) return fallback;
    return std::move(*slot->result);
  }

  // The jobs, run on the clipboard thread.
  XClipboardClaim Own(std::vector<XClipboardOffer> offers, std::uint64_t& ownership) {
    if (!Connect()) return XClipboardClaim::kNoDisplay;
    // ICCCM 2.1: a claim carries a real server time, which TIMESTAMP reports later.
    const Time claimed = ServerTime();
    XSetSelectionOwner(display_, clipboard_, window_, claimed);
    if (XGetSelectionOwner(display_, clipboard_) != window_) return XClipboardClaim::kRefused;
    claimedAt_ = claimed;
    offers_.clear();
    for (auto& offer : offers) offers_.push_back(Offer{offer.target, std::move(offer.bytes), nullptr});
    if (ownership_ == 0) ownership_ = ++lastOwnership_;
    currentOwnership_ = ownership_;
    ownership = ownership_;
    XFlush(display_);
    return XClipboardClaim::kOwned;
  }

  std::optional<std::vector<std::string>> Targets() {
    if (!Connect()) return std::nullopt;
    if (XGetSelectionOwner(display_, clipboard_) == None) return std::vector<std::string>();
    auto read = Read(Intern("TARGETS"));
    if (!read || read->format != 32) return std::nullopt;
    std::vector<std::string> names;
    for (std::size_t at = 0; at + 4 <= read->bytes.size(); at += 4) {
      std::uint32_t atom = 0;
      std::memcpy(&atom, read->bytes.data() + at, 4);
      if (atom == None) continue;
      x11::XErrorTrap trap(display_);
      char* name = XGetAtomName(display_, atom);
      if (!trap.Failed() && name != nullptr) names.emplace_back(name);
      if (name != nullptr) XFree(name);
    }
    return names;
  }

  std::optional<std::string> Data(const std::string& target) {
    if (!Connect() || XGetSelectionOwner(display_, clipboard_) == None) return std::nullopt;
    auto read = Read(Intern(target.c_str()));
    if (!read) return std::nullopt;
    return std::move(read->bytes);
  }

  std::uint32_t ForeignChanges() {
    if (Connect()) {
      XSync(display_, False);
      XEvent event;
      while (XPending(display_) > 0) {
        XNextEvent(display_, &event);
        Dispatch(event);
      }
    }
    return foreignChanges_;
  }

  bool StillOwned(std::uint64_t ownership) const { return ownership != 0 && currentOwnership_ == ownership; }
  std::uint32_t LastForeignChanges() const { return foreignChanges_; }

 private:
  void Run() {
    for (;;) {
      pollfd descriptors[2] = {{wake_, POLLIN, 0}, {display_ != nullptr ? ConnectionNumber(display_) : -1, POLLIN, 0}};
      const int timeoutMs = transfers_.empty() ? -1 : 500;
      while (poll(descriptors, 2, timeoutMs) < 0 && errno == EINTR) {
      }
      std::uint64_t count = 0;
      while (read(wake_, &count, sizeof count) > 0) {
      }
      for (;;) {
        std::function<void()> job;
        {
          std::lock_guard hold(mutex_);
          if (jobs_.empty()) break;
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        job();
      }
      if (display_ != nullptr && x11::ThreadDisplayId(display_) == displayId_) {
        XEvent event;
        while (XPending(display_) > 0) {
          XNextEvent(display_, &event);
          Dispatch(event);
        }
      }
      ExpireTransfers();
    }
  }

  // The connection to the console display, opened (again) when the display changed or its server
  // went away; the ownership of a lost connection is gone.
  bool Connect() {
    const std::string name = x11::ConsoleDisplayName();
    if (name.empty()) {
      Disconnect();
      return false;
    }
    ::Display* display = x11::ThreadDisplay(name);
    if (display != nullptr && display == display_ && name == displayName_ &&
        x11::ThreadDisplayId(display) == displayId_) {
      return true;
    }
    Disconnect();
    if (display == nullptr) return false;
    x11::InstallXErrorHandler();
    display_ = display;
    displayName_ = name;
    displayId_ = x11::ThreadDisplayId(display);
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display, window_, PropertyChangeMask);
    XClassHint hint{const_cast<char*>("BrindleClipboard"), const_cast<char*>("BrindleClipboard")};
    XSetClassHint(display, window_, &hint);
    clipboard_ = Intern("CLIPBOARD");
    property_ = Intern("_BRINDLE_CLIPBOARD");
    int errorBase = 0;
    if (XFixesQueryExtension(display, &fixesEventBase_, &errorBase)) {
      XFixesSelectSelectionInput(display, window_, clipboard_,
                                 XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
    } else {
      fixesEventBase_ = -1;
    }
    XSync(display, False);
    return true;
  }

  void Disconnect() {
    if (display_ != nullptr && x11::ThreadDisplayId(display_) == displayId_) {
      x11::XErrorTrap trap(display_);
      XDestroyWindow(display_, window_);
      trap.Failed();
    }
    display_ = nullptr;
    displayName_.clear();
    displayId_ = 0;
    window_ = None;
    offers_.clear();
    transfers_.clear();
    ownership_ = 0;
    currentOwnership_ = 0;
    claimedAt_ = CurrentTime;
  }

  Atom Intern(const char* name) { return XInternAtom(display_, name, False); }

  void Dispatch(const XEvent& event) {
    if (fixesEventBase_ >= 0 && event.type == fixesEventBase_ + XFixesSelectionNotify) {
      const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
      // Our own claims were counted when they were made; counting their notice again would make
      // the content the program just wrote look new.
      if (notice.selection == clipboard_ && notice.owner != window_) ++foreignChanges_;
      return;
    }
    switch (event.type) {
      case SelectionRequest: Serve(event.xselectionrequest); break;
      case SelectionClear:
        if (event.xselectionclear.window == window_ && event.xselectionclear.selection == clipboard_) {
          offers_.clear();
          ownership_ = 0;
          currentOwnership_ = 0;
        }
        break;
      case PropertyNotify: ContinueTransfer(event.xproperty); break;
      default: break;
    }
  }

  void Serve(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Old clients name no property: the target is the property then (ICCCM 2.2).
    const Atom property = request.property == None ? request.target : request.property;
    x11::XErrorTrap trap(display_);
    if (request.selection == clipboard_ && request.owner == window_ && ownership_ != 0) {
      const bool served = request.target == Intern("MULTIPLE")
                              ? request.property != None && ConvertMultiple(request.requestor, request.property)
                              : Convert(request.requestor, property, request.target);
      if (served) reply.property = property;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    trap.Failed();
  }

  // One target into the requestor's property; false when it is not offered.
  bool Convert(Window requestor, Atom property, Atom target) {
    if (target == Intern("TARGETS")) {
      std::vector<Atom> atoms = {Intern("TARGETS"), Intern("TIMESTAMP"), Intern("MULTIPLE")};
      for (const Offer& offer : offers_) atoms.push_back(Intern(offer.target.c_str()));
      XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
      return true;
    }
    if (target == Intern("TIMESTAMP")) {
      const long claimed = static_cast<long>(claimedAt_);
      XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&claimed), 1);
      return true;
    }
    Offer* offer = FindOffer(target);
    if (offer == nullptr) return false;
    if (!offer->bytes) offer->bytes = std::make_shared<const std::string>(offer->make());
    return SendOffer(requestor, property, target, offer->bytes);
  }

  // ICCCM 2.6.2: the requestor's property holds (target, property) pairs; each is converted in
  // turn, and a pair that cannot be has its property replaced by None in the list written back.
  bool ConvertMultiple(Window requestor, Atom pairsProperty) {
    const std::optional<x11::Property32> read =
        x11::ReadProperty32(display_, requestor, pairsProperty, AnyPropertyType, 0x10000);
    if (!read || read->items.empty() || read->items.size() % 2 != 0) return false;
    std::vector<Atom> pairs(read->items.begin(), read->items.end());
    bool refusedOne = false;
    for (std::size_t at = 0; at < pairs.size(); at += 2) {
      const Atom target = pairs[at];
      const Atom property = pairs[at + 1];
      const bool nested = target == Intern("MULTIPLE");
      if (property == None || nested || !Convert(requestor, property, target)) {
        pairs[at + 1] = None;
        refusedOne = true;
      }
    }
    if (refusedOne) {
      XChangeProperty(display_, requestor, pairsProperty, read->type, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
    }
    return true;
  }

  // The server's time now, from the notice of an empty append to our own window's property
  // (ICCCM 2.1); CurrentTime when the notice does not come.
  Time ServerTime() {
    const Atom stamp = Intern("_BRINDLE_TIMESTAMP");
    XChangeProperty(display_, window_, stamp, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
    XFlush(display_);
    XEvent event;
    const Window window = window_;
    if (!WaitForEvent(Clock::now() + kTimestampTimeout,
                      [&](const XEvent& e) {
                        return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == stamp;
                      },
                      event)) {
      return CurrentTime;
    }
    return event.xproperty.time;
  }

  Offer* FindOffer(Atom target) {
    for (Offer& offer : offers_) {
      if (Intern(offer.target.c_str()) == target) return &offer;
    }
    return nullptr;
  }

  bool SendOffer(Window requestor, Atom property, Atom type, std::shared_ptr<const std::string> bytes) {
    if (bytes->size() <= kIncrPieceBytes) {
      XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes->data()), static_cast<int>(bytes->size()));
      return true;
    }
    XSelectInput(display_, requestor, PropertyChangeMask);
    const long size = static_cast<long>(bytes->size());
    XChangeProperty(display_, requestor, property, Intern("INCR"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back(OutgoingTransfer{requestor, property, type, std::move(bytes), 0, false, Clock::now()});
    return true;
  }

  void ContinueTransfer(const XPropertyEvent& event) {
    if (event.state != PropertyDelete) return;
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
      if (it->requestor != event.window || it->property != event.atom) continue;
      x11::XErrorTrap trap(display_);
      const std::size_t piece = std::min(kIncrPieceBytes, it->bytes->size() - it->sent);
      // The last piece is followed by an empty one, which ends the transfer.
      XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(it->bytes->data() + it->sent), static_cast<int>(piece));
      it->sent += piece;
      it->lastActivity = Clock::now();
      if (piece == 0) {
        XSelectInput(display_, it->requestor, NoEventMask);
        transfers_.erase(it);
      }
      XFlush(display_);
      trap.Failed();
      return;
    }
  }

  void ExpireTransfers() {
    const auto now = Clock::now();
    std::erase_if(transfers_, [&](const OutgoingTransfer& transfer) {
      if (now - transfer.lastActivity < kServeTimeout) return false;
      if (display_ != nullptr) {
        x11::XErrorTrap trap(display_);
        XSelectInput(display_, transfer.requestor, NoEventMask);
        trap.Failed();
      }
      return true;
    });
  }

  // Waits until an event that `wanted` accepts arrives (handling every other one as usual), or
  // the deadline passes.
  template <typename Wanted>
  bool WaitForEvent(Clock::time_point deadline, Wanted wanted, XEvent& found) {
    for (;;) {
      while (XPending(display_) > 0) {
        XNextEvent(display_, &found);
        if (wanted(found)) return true;
        Dispatch(found);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
      if (poll(&descriptor, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    }
  }

  // The property on our window, read whole and deleted; nothing when it is too large.
  std::optional<ReadResult> TakeProperty() {
    ReadResult result;
    long offset = 0;
    for (;;) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0;
      unsigned long remaining = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, window_, property_, offset, 0x100000, False, AnyPropertyType, &type, &format,
                             &count, &remaining, &data) != Success) {
        return std::nullopt;
      }
      result.type = type;
      result.format = format;
      if (data != nullptr) {
        if (format == 32) {
          // Xlib hands 32-bit items as longs.
          const auto* items = reinterpret_cast<const long*>(data);
          for (unsigned long i = 0; i < count; ++i) {
            const auto item = static_cast<std::uint32_t>(items[i]);
            result.bytes.append(reinterpret_cast<const char*>(&item), 4);
          }
        } else {
          result.bytes.append(reinterpret_cast<const char*>(data), count * (format / 8));
        }
        XFree(data);
      }
      offset += static_cast<long>(count * (format / 8) / 4);
      if (result.bytes.size() > kMaxReadBytes) {
        XDeleteProperty(display_, window_, property_);
        return std::nullopt;
      }
      if (remaining == 0 || count == 0) break;
    }
    XDeleteProperty(display_, window_, property_);
    XFlush(display_);
    return result;
  }

  std::optional<ReadResult> Read(Atom target) {
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, clipboard_, target, property_, window_, CurrentTime);
    XFlush(display_);
    XEvent event;
    const Window window = window_;
    const Atom selection = clipboard_;
    if (!WaitForEvent(Clock::now() + kReplyTimeout,
                      [&](const XEvent& e) {
                        return e.type == SelectionNotify && e.xselection.requestor == window &&
                               e.xselection.selection == selection;
                      },
                      event) ||
        event.xselection.property == None) {
      return std::nullopt;
    }
    auto first = TakeProperty();
    if (!first || first->type != Intern("INCR")) return first;
    // Deleting the INCR property asked the owner for the first piece; an empty piece ends it.
    ReadResult whole;
    const Atom property = property_;
    for (;;) {
      if (!WaitForEvent(Clock::now() + kReplyTimeout,
                        [&](const XEvent& e) {
                          return e.type == PropertyNotify && e.xproperty.window == window &&
                                 e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
                        },
                        event)) {
        return std::nullopt;
      }
      auto piece = TakeProperty();
      if (!piece) return std::nullopt;
      if (piece->bytes.empty()) return whole;
      whole.type = piece->type;
      whole.format = piece->format;
      whole.bytes += piece->bytes;
      if (whole.bytes.size() > kMaxReadBytes) return std::nullopt;
    }
  }

  const int wake_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;

  // The clipboard thread's own state.
  ::Display* display_ = nullptr;
  std::string displayName_;
  std::uint64_t displayId_ = 0;
  Window window_ = None;
  Atom clipboard_ = None;
  Atom property_ = None;
  int fixesEventBase_ = -1;
  std::vector<Offer> offers_;
  std::deque<OutgoingTransfer> transfers_;
  std::uint64_t ownership_ = 0;
  std::uint64_t lastOwnership_ = 0;
  Time claimedAt_ = CurrentTime;

  // Read by other threads.
  std::atomic<std::uint64_t> currentOwnership_{0};
  std::atomic<std::uint32_t> foreignChanges_{0};
};

ClipboardThread& Thread() {
  static auto* thread = new ClipboardThread();  // lives with the process
  return *thread;
}

}  // namespace

XClipboardClaim OwnXClipboard(std::vector<XClipboardOffer> offers, std::uint64_t& ownership) {
  if (x11::ConsoleDisplayName().empty()) return XClipboardClaim::kNoDisplay;
  auto shared = std::make_shared<std::vector<XClipboardOffer>>(std::move(offers));
  auto result = Thread().Call<std::pair<XClipboardClaim, std::uint64_t>>(
      [shared] {
        std::uint64_t id = 0;
        const XClipboardClaim claim = Thread().Own(std::move(*shared), id);
        return std::make_pair(claim, id);
      },
      {XClipboardClaim::kRefused, 0});
  ownership = result.second;
  return result.first;
}

bool XClipboardStillOwned(std::uint64_t ownership) { return Thread().StillOwned(ownership); }

std::optional<std::vector<std::string>> ReadXClipboardTargets() {
  if (x11::ConsoleDisplayName().empty()) return std::nullopt;
  return Thread().Call<std::optional<std::vector<std::string>>>([] { return Thread().Targets(); }, std::nullopt);
}

std::optional<std::string> ReadXClipboardData(const std::string& target) {
  if (x11::ConsoleDisplayName().empty()) return std::nullopt;
  return Thread().Call<std::optional<std::string>>([target] { return Thread().Data(target); }, std::nullopt);
}

std::uint32_t XClipboardForeignChanges() {
  if (x11::ConsoleDisplayName().empty()) return Thread().LastForeignChanges();
  const std::uint32_t last = Thread().LastForeignChanges();
  return Thread().Call<std::uint32_t>([] { return Thread().ForeignChanges(); }, last);
}

}  // namespace brindle::platform
