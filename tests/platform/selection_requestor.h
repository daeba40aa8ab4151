// Another X client of the CLIPBOARD selection, speaking ICCCM itself where xclip and xsel do not:
// TIMESTAMP and MULTIPLE requests, and the server's own time to judge a claim's timestamp by.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brindle::test {

struct SelectionReply {
  std::string type;                  // the property's type name
  std::string bytes;                 // format 8
  std::vector<std::uint32_t> items;  // format 32
};

class SelectionRequestor {
 public:
  explicit SelectionRequestor(const std::string& displayName);
  ~SelectionRequestor();
  SelectionRequestor(const SelectionRequestor&) = delete;
  SelectionRequestor& operator=(const SelectionRequestor&) = delete;

  bool ok() const;
  // The server's time now.
  std::uint32_t ServerTime();
  // One target; nothing when the owner refuses or does not answer within 5 s.
  std::optional<SelectionReply> Convert(const std::string& target);
  // One MULTIPLE request for these targets: a reply per target, nothing for those the owner
  // marked as refused; nothing at all when the request itself is refused.
  std::optional<std::vector<std::optional<SelectionReply>>> ConvertMultiple(const std::vector<std::string>& targets);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace brindle::test
