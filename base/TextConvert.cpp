#include "base/TextConvert.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

namespace WBASELIB {
namespace {

// Sequence length that a UTF-8 byte starts.
const uint8_t kUtf8LeadLength[256] = {
#define ONE16 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1
    ONE16, ONE16, ONE16, ONE16, ONE16, ONE16, ONE16, ONE16,  // 0x00-0x7F
    ONE16, ONE16, ONE16, ONE16,                              // 0x80-0xBF
#undef ONE16
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,          // 0xC0-0xCF
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,          // 0xD0-0xDF
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,          // 0xE0-0xEF
    4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 1, 1,          // 0xF0-0xFF
};

int MultiToWide(UINT codePage, const char* text, wchar_t* buffer, int units) {
  if (!buffer || units <= 0) return 0;
  buffer[0] = 0;
  if (!text) return 0;
  int needed = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (needed <= 0 || units <= needed) return 0;
  int written = MultiByteToWideChar(codePage, 0, text, -1, buffer, units);
  if (written <= 0) {
    buffer[0] = 0;
    return 0;
  }
  buffer[written] = 0;
  return written;
}

int WideToMulti(UINT codePage, const wchar_t* text, char* buffer, int bytes) {
  if (!buffer || bytes <= 0) return 0;
  buffer[0] = 0;
  if (!text) return 0;
  int needed = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0 || bytes <= needed) return 0;
  int written = WideCharToMultiByte(codePage, 0, text, -1, buffer, bytes, nullptr, nullptr);
  if (written <= 0) {
    buffer[0] = 0;
    return 0;
  }
  buffer[written] = 0;
  return written;
}

int MultiToMulti(UINT from, UINT to, const char* text, char* buffer, int bytes) {
  if (!buffer || bytes <= 0) return 0;
  buffer[0] = 0;
  if (!text) return 0;
  int units = MultiByteToWideChar(from, 0, text, -1, nullptr, 0);
  if (units <= 0) return 0;
  std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[units + 1]);
  if (!wide) return 0;
  if (MultiToWide(from, text, wide.get(), units + 1) == 0) return 0;
  return WideToMulti(to, wide.get(), buffer, bytes);
}

}  // namespace

int AnsiToUnicode(const char* text, wchar_t* buffer, int units) {
  return MultiToWide(CP_ACP, text, buffer, units);
}
int Utf8ToUnicode(const char* text, wchar_t* buffer, int units) {
  return MultiToWide(CP_UTF8, text, buffer, units);
}
int UnicodeToAnsi(const wchar_t* text, char* buffer, int bytes) {
  return WideToMulti(CP_ACP, text, buffer, bytes);
}
int UnicodeToUtf8(const wchar_t* text, char* buffer, int bytes) {
  return WideToMulti(CP_UTF8, text, buffer, bytes);
}
int AnsiToUtf8(const char* text, char* buffer, int bytes) {
  return MultiToMulti(CP_ACP, CP_UTF8, text, buffer, bytes);
}
int Utf8ToAnsi(const char* text, char* buffer, int bytes) {
  return MultiToMulti(CP_UTF8, CP_ACP, text, buffer, bytes);
}

HRESULT StringToGUID(const char* text, GUID* out) {
  if (!text || !out) return E_INVALIDARG;
  wchar_t wide[64];
  if (AnsiToUnicode(text, wide, 64) == 0) return E_OUTOFMEMORY;
  return CLSIDFromString(wide, out);
}

int GUIDToString(const GUID* guid, char* buffer, int size) {
  if (!guid || !buffer || size < 39) return 0;
  const unsigned char* b = guid->Data4;
  snprintf(buffer, static_cast<size_t>(size),
           "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
           static_cast<unsigned long>(guid->Data1), guid->Data2, guid->Data3, b[0], b[1], b[2],
           b[3], b[4], b[5], b[6], b[7]);
  return 38;
}

int IntToStringW(wchar_t* out, int value, int radix) {
  if (!out) return 0;
  out[0] = 0;
  wchar_t scratch[32];
  int length;
  if (radix == 10) {
    length = swprintf(scratch, 32, L"%d", value);
  } else if (radix == 16) {
    length = swprintf(scratch, 32, L"%x", static_cast<unsigned>(value));
  } else {
    return 0;
  }
  if (length <= 0 || length >= 12) return 0;
  wmemcpy(out, scratch, static_cast<size_t>(length) + 1);
  return length;
}

int IntToHexStringW(wchar_t* out, int value) { return IntToStringW(out, value, 16); }
int IntToDecStringW(wchar_t* out, int value) { return IntToStringW(out, value, 10); }

const char* FindChar(const char* text, int c) { return text ? strchr(text, c) : nullptr; }
const wchar_t* FindCharW(const wchar_t* text, wchar_t c) {
  return text ? wcschr(text, c) : nullptr;
}

char* ReplaceChar(char* text, char from, char to) {
  if (!text) return nullptr;
  for (char* p = text; *p; ++p)
    if (*p == from) *p = to;
  return text;
}

wchar_t* ReplaceCharW(wchar_t* text, wchar_t from, wchar_t to) {
  if (!text) return nullptr;
  for (wchar_t* p = text; *p; ++p)
    if (*p == from) *p = to;
  return text;
}

int WStringLength(const wchar_t* text) { return text ? static_cast<int>(wcslen(text)) : 0; }

uint32_t Utf8CharCount(const char* text) {
  if (!text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint32_t count = 0;
  while (*p) {
    ++count;
    unsigned length = kUtf8LeadLength[*p];
    ++p;
    // A truncated sequence ends at the terminator; its bytes are not read past it.
    for (unsigned i = 1; i < length && *p; ++i) ++p;
  }
  return count;
}

int AnsiToWide(const char* text, wchar_t* buffer, int units) {
  return AnsiToUnicode(text, buffer, units);
}
int Utf8ToWide(const char* text, wchar_t* buffer, int units) {
  return Utf8ToUnicode(text, buffer, units);
}
int WideToAnsi(const wchar_t* text, char* buffer, int bytes) {
  return UnicodeToAnsi(text, buffer, bytes);
}

}  // namespace WBASELIB
