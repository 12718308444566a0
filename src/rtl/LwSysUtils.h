// Small runtime helpers shared by every layer: conversion errors, integer
// conversions, trimming, case-insensitive comparison and printf-style formatting.
// All text is 8-bit (one char per byte, UTF-8 on this platform).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lw {

// Raised when a text is not a valid integer: "'<text>' is not a valid integer value".
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The silent abort: ends a command without reaching the application's error handler.
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("Operation aborted") {}
};

// A system call failed: ErrorCode is its errno value; the message is
// "System Error.  Code: <n>.\n<text>".
class EOSError : public std::runtime_error {
public:
    explicit EOSError(int errorCode);
    [[nodiscard]] int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// The platform's text of an errno value.
[[nodiscard]] std::string SysErrorMessage(int errorCode);

// Parses a decimal integer (optional blanks before it, optional sign) or a
// hexadecimal one written "$1F", "0x1F" or "x1F". Raises EConvertError otherwise
// or when the value does not fit.
[[nodiscard]] std::int32_t StrToInt(std::string_view s);
[[nodiscard]] std::int64_t StrToInt64(std::string_view s);
// As above, but returns def instead of raising.
[[nodiscard]] std::int32_t StrToIntDef(std::string_view s, std::int32_t def) noexcept;
[[nodiscard]] std::int64_t StrToInt64Def(std::string_view s, std::int64_t def) noexcept;
// True and the value in out when s is a valid integer; out untouched otherwise.
[[nodiscard]] bool TryStrToInt(std::string_view s, std::int32_t& out) noexcept;
[[nodiscard]] bool TryStrToInt64(std::string_view s, std::int64_t& out) noexcept;
[[nodiscard]] std::string IntToStr(std::int64_t v);

// Trimming removes characters with a code of 32 or less.
[[nodiscard]] std::string Trim(std::string_view s);
[[nodiscard]] std::string TrimLeft(std::string_view s);
[[nodiscard]] std::string TrimRight(std::string_view s);

// ASCII case mapping (bytes >= 128 are left alone).
[[nodiscard]] std::string UpperCase(std::string_view s);
[[nodiscard]] std::string LowerCase(std::string_view s);
[[nodiscard]] bool SameText(std::string_view a, std::string_view b) noexcept;
// <0, 0, >0 like strcmp, ignoring ASCII case.
[[nodiscard]] int CompareText(std::string_view a, std::string_view b) noexcept;
[[nodiscard]] bool StartsText(std::string_view prefix, std::string_view s) noexcept;

// printf-style formatting into a std::string.
[[nodiscard]] std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same for callers that take their own variable arguments.
[[nodiscard]] std::string FormatV(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace lw
