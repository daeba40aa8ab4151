/*
 * Makes a new GUID and returns its text form as a narrow string.
 */
#include "session/transfer/transfer_token.h"

#include "platform/combase/combase_guid.h"

namespace brindle {

std::string NewTransferToken() {
  constexpr int kGuidTextChars = 39;  // braces, 36 characters and the terminator
  GUID guid{};
  CoCreateGuid(&guid);
  WCHAR text[kGuidTextChars] = {};
  StringFromGUID2(guid, text, kGuidTextChars);
  std::string token;
  // text[0] and text[37] are the braces; everything between them is ASCII.
  for (int i = 1; i <= 36; ++i) token.push_back(static_cast<char>(text[i]));
  return token;
}

}  // namespace brindle
