// The one owner of a C resource: a unique pointer that releases with the resource's own free
// function (EVP_MD_CTX_free, freeaddrinfo, ...). Null is never passed to the function.
#pragma once

#include <memory>

namespace brindle::platform {

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* resource) const {
    if (resource != nullptr) Free(resource);
  }
};

template <typename T, auto Free>
using UniqueResource = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace brindle::platform
