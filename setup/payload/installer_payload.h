// Unpacks the installer payload of the setup program into a fresh protected staging folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brindle {

// "Brindle-elev-" and a decimal number, in the temporary folder.
inline constexpr std::u16string_view kPayloadStagingPrefix = u"Brindle-elev-";
inline constexpr unsigned kPayloadStagingAttempts = 32;

// The staging folder's number for one attempt: the process id in the high half, mixed with the
// performance counter and the tick count, stepped by the 64-bit golden ratio per attempt.
std::uint64_t PayloadStagingNumber(std::uint32_t processId, std::uint64_t performanceCounter, std::uint64_t tickCount,
                                   unsigned attempt);

// A new folder under the temporary folder that only SYSTEM and Administrators can change, made so
// from its first moment ("Brindle-elev-<n>"). False with the sentence when it cannot be made.
bool CreatePayloadStagingFolder(std::u16string* folder, std::u16string* error);
// Reads resource RT_RCDATA 201 of the setup program at `setupExe`, decodes it and writes its
// files into a new folder under the temporary folder that only SYSTEM and Administrators can
// change, created so from its first moment. True with `stagingFolder` set; the caller deletes
// the folder when done. On failure nothing is left behind and `error` holds the sentence.
bool ExtractInstallerPayload(std::u16string_view setupExe, std::u16string* stagingFolder, std::u16string* error);
// The same decoding into a folder the caller made and protects (an unelevated caller cannot
// give a folder the Administrators' owner); on failure the folder's contents are not cleaned.
bool ExtractInstallerPayloadInto(std::u16string_view setupExe, const std::u16string& folder, std::u16string* error);

}  // namespace brindle
