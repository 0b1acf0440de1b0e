#include "ScreenPlugin/AccessText.h"

#include <windows.h>

#ifndef TESSARYN_ACCESS_TEXT_BYTES
#error "the build passes the access text's default as TESSARYN_ACCESS_TEXT_BYTES"
#endif

namespace ScreenPlugin {
namespace {

// Character codes, not a string, so the build can pass any printable character unescaped.
constexpr char kDefault[] = {TESSARYN_ACCESS_TEXT_BYTES};

constexpr bool IsPrintableAscii(unsigned c) { return c >= 0x20 && c <= 0x7E; }

constexpr bool DefaultIsValid() {
  for (char c : kDefault)
    if (!IsPrintableAscii(static_cast<unsigned char>(c))) return false;
  return true;
}

static_assert(sizeof(kDefault) == kAccessTextLength, "the default access text has 7 characters");
static_assert(DefaultIsValid(), "the default access text is printable ASCII");

}  // namespace

const wchar_t kAccessTextVariable[] = L"TESSARYN_SCREEN_ACCESS_TEXT";

void WipeAccessText(char text[kAccessTextLength + 1]) {
  SecureZeroMemory(text, kAccessTextLength + 1);
}

bool ResolveAccessText(char out[kAccessTextLength + 1]) {
  WipeAccessText(out);
  // Read wide, so characters outside ASCII are seen as such and not as a code page's '?'.
  wchar_t value[kAccessTextLength + 2] = {};
  SetLastError(ERROR_SUCCESS);
  DWORD length = GetEnvironmentVariableW(kAccessTextVariable, value, kAccessTextLength + 2);
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
    for (int i = 0; i < kAccessTextLength; ++i) out[i] = kDefault[i];
    return true;
  }
  bool valid = length == static_cast<DWORD>(kAccessTextLength);
  for (int i = 0; valid && i < kAccessTextLength; ++i) valid = IsPrintableAscii(value[i]);
  if (valid) {
    for (int i = 0; i < kAccessTextLength; ++i) out[i] = static_cast<char>(value[i]);
  }
  SecureZeroMemory(value, sizeof value);
  return valid;
}

}  // namespace ScreenPlugin
