// Text conversions between the ANSI code page, UTF-8 and UTF-16 into caller buffers, GUID and
// number texts, and a few small text tools.
//
// Buffer rule of every conversion: the result is the number of units written, terminator
// included, and 0 unless the buffer holds at least one unit more than that; the spare unit gets
// a second zero. On failure a usable buffer is left holding an empty text.
#pragma once

#include <windows.h>
#include <cstdint>

namespace WBASELIB {

int AnsiToUnicode(const char* text, wchar_t* buffer, int units);
int Utf8ToUnicode(const char* text, wchar_t* buffer, int units);
int UnicodeToAnsi(const wchar_t* text, char* buffer, int bytes);
int UnicodeToUtf8(const wchar_t* text, char* buffer, int bytes);
// These two go through a heap UTF-16 copy.
int AnsiToUtf8(const char* text, char* buffer, int bytes);
int Utf8ToAnsi(const char* text, char* buffer, int bytes);

// E_INVALIDARG for a null argument, E_OUTOFMEMORY when the text does not fit 64 units, else
// the platform's parse result (the text must be in braces).
HRESULT StringToGUID(const char* text, GUID* out);
// Lower-case "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"; 0 when buffer is null or size < 39,
// else 38.
int GUIDToString(const GUID* guid, char* buffer, int size);

// out must hold 12 units. Radix 16 shows negative values as 8-digit two's complement; radixes
// other than 10 and 16 would not fit that size and give an empty text and 0.
int IntToStringW(wchar_t* out, int value, int radix);
int IntToHexStringW(wchar_t* out, int value);
int IntToDecStringW(wchar_t* out, int value);

const char* FindChar(const char* text, int c);
const wchar_t* FindCharW(const wchar_t* text, wchar_t c);
char* ReplaceChar(char* text, char from, char to);
wchar_t* ReplaceCharW(wchar_t* text, wchar_t from, wchar_t to);
int WStringLength(const wchar_t* text);
// Characters by lead byte; never reads past the terminator.
uint32_t Utf8CharCount(const char* text);

// Synonyms of the three direct conversions; each only forwards.
int AnsiToWide(const char* text, wchar_t* buffer, int units);
int Utf8ToWide(const char* text, wchar_t* buffer, int units);
int WideToAnsi(const wchar_t* text, char* buffer, int bytes);

}  // namespace WBASELIB
