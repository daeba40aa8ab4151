// Small bounded text routines of the SDP offer parser and answer writer. They never allocate and
// never read or write past the capacities they are given.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Whole-string comparison, byte-wise after ASCII lower-casing. Null never equals anything.
bool EqualsIgnoreCase(const char* a, const char* b);
// True when the text starts with the prefix, ignoring ASCII case.
bool HasPrefixIgnoreCase(const char* text, const char* prefix);
// True when the line starts with the literal (case-sensitive).
bool HasPrefix(const char* line, const char* literal);

// Copies at most capacity - 1 bytes of `text` and terminates; nothing when capacity is 0.
void CopyBounded(char* out, std::size_t capacity, const char* text);
// Copies at most `length` bytes of a counted text (and at most capacity - 1) and terminates.
void CopyBoundedCount(char* out, std::size_t capacity, const char* text, std::size_t length);
// CopyBounded into a 32-byte field (31 characters and the terminator), the size of every mid.
void CopyBounded31(char (&out)[32], const char* text);

// Decimal value of a field whose trailing white space is trimmed; 0 unless every remaining
// character is a digit and the value is below 256.
int ParseSmallNumber(const char* text, std::size_t length);
// Decimal value of a field that is all digits after trailing white space is trimmed; saturates
// at UINT32_MAX. False for an empty or non-decimal field.
bool ParseDecimalField(const char* text, std::size_t length, std::uint32_t* value);

// Reads the next white-space separated token (space or tab) into `out`; false when there is
// none or when it does not fit (the field widths of the SDP grammar are bounds, not cuts).
bool NextSdpToken(const char** cursor, char* out, std::size_t capacity);
// Reads the next token as an unsigned decimal number (saturating at UINT32_MAX).
bool NextSdpNumber(const char** cursor, std::uint32_t* value);

// Next parameter of an a=fmtp value (RFC 8866 section 6.15: ";"-separated): leading spaces,
// tabs and semicolons skipped, trailing spaces and tabs trimmed. False at the end of the text.
bool NextFmtpParameter(const char** cursor, const char** parameter, std::size_t* length);

// Appends formatted text at *offset; -1 when the formatter fails or the text with its
// terminator does not fit the remaining capacity (the buffer's tail is then undefined).
int AppendFormat(char* buffer, std::size_t capacity, std::size_t* offset, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int AppendFormatV(char* buffer, std::size_t capacity, std::size_t* offset, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));

// ASCII lower and upper case of one zero-terminated text, in place.
void LowerCaseInPlace(char* text);
void UpperCaseInPlace(char* text);

