// A client of the test's own that takes the CLIPBOARD selection and never answers a request.
#pragma once

#include <string>

namespace brindle::test {

class SilentSelectionOwner {
 public:
  explicit SilentSelectionOwner(const std::string& displayName);
  ~SilentSelectionOwner();
  SilentSelectionOwner(const SilentSelectionOwner&) = delete;
  SilentSelectionOwner& operator=(const SilentSelectionOwner&) = delete;

  bool owns() const { return owns_; }

 private:
  void* display_ = nullptr;
  bool owns_ = false;
};

}  // namespace brindle::test
