#include "tests/platform/selection_requestor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

namespace brindle::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kReplyTimeout = std::chrono::seconds(5);

}  // namespace

struct SelectionRequestor::Connection {
  Display* display = nullptr;
  Window window = None;

  Atom Intern(const std::string& name) const { return XInternAtom(display, name.c_str(), False); }

  template <typename Wanted>
  bool Wait(Wanted wanted, XEvent& event) {
    const auto deadline = Clock::now() + kReplyTimeout;
    for (;;) {
      while (XPending(display) > 0) {
        XNextEvent(display, &event);
        if (wanted(event)) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
      poll(&descriptor, 1, static_cast<int>(left));
    }
  }

  std::optional<SelectionReply> Take(Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 0x100000, True, AnyPropertyType, &type, &format, &count,
                           &remaining, &data) != Success ||
        type == None) {
      return std::nullopt;
    }
    SelectionReply reply;
    char* name = XGetAtomName(display, type);
    reply.type = name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
    if (format == 8) reply.bytes.assign(reinterpret_cast<const char*>(data), count);
    if (format == 32) {
      const auto* items = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i < count; ++i) reply.items.push_back(static_cast<std::uint32_t>(items[i]));
    }
    if (data != nullptr) XFree(data);
    return reply;
  }

  // Sends the request and waits for its notice; the property named in it, or None.
  Atom Request(Atom target, Atom property) {
    XConvertSelection(display, Intern("CLIPBOARD"), target, property, window, CurrentTime);
    XFlush(display);
    XEvent event;
    if (!Wait([&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == window; }, event)) {
      return None;
    }
    return event.xselection.property;
  }
};

SelectionRequestor::SelectionRequestor(const std::string& displayName) : connection_(std::make_unique<Connection>()) {
  connection_->display = XOpenDisplay(displayName.c_str());
  if (connection_->display == nullptr) return;
  connection_->window =
      XCreateSimpleWindow(connection_->display, DefaultRootWindow(connection_->display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(connection_->display, connection_->window, PropertyChangeMask);
  XSync(connection_->display, False);
}

SelectionRequestor::~SelectionRequestor() {
  if (connection_->display != nullptr) XCloseDisplay(connection_->display);
}

bool SelectionRequestor::ok() const { return connection_->display != nullptr; }

std::uint32_t SelectionRequestor::ServerTime() {
  const Atom stamp = connection_->Intern("REQUESTOR_TIME");
  XChangeProperty(connection_->display, connection_->window, stamp, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
  XFlush(connection_->display);
  XEvent event;
  if (!connection_->Wait([&](const XEvent& e) { return e.type == PropertyNotify && e.xproperty.atom == stamp; },
                         event)) {
    return 0;
  }
  return static_cast<std::uint32_t>(event.xproperty.time);
}

std::optional<SelectionReply> SelectionRequestor::Convert(const std::string& target) {
  const Atom property = connection_->Intern("REQUESTOR_REPLY");
  if (connection_->Request(connection_->Intern(target), property) != property) return std::nullopt;
  return connection_->Take(property);
}

std::optional<std::vector<std::optional<SelectionReply>>> SelectionRequestor::ConvertMultiple(
    const std::vector<std::string>& targets) {
  std::vector<long> pairs;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    pairs.push_back(static_cast<long>(connection_->Intern(targets[i])));
    pairs.push_back(static_cast<long>(connection_->Intern("REQUESTOR_PART_" + std::to_string(i))));
  }
  const Atom list = connection_->Intern("REQUESTOR_PAIRS");
  XChangeProperty(connection_->display, connection_->window, list, connection_->Intern("ATOM_PAIR"), 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(pairs.data()),
                  static_cast<int>(pairs.size()));
  if (connection_->Request(connection_->Intern("MULTIPLE"), list) != list) return std::nullopt;
  const std::optional<SelectionReply> written = connection_->Take(list);
  if (!written || written->items.size() != pairs.size()) return std::nullopt;
  std::vector<std::optional<SelectionReply>> replies;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Atom property = static_cast<Atom>(written->items[2 * i + 1]);
    replies.push_back(property == None ? std::nullopt : connection_->Take(property));
  }
  return replies;
}

}  // namespace brindle::test
