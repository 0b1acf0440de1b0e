#include "hostapp/HostOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>

namespace HostApp {
namespace {

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

bool ParseUnsigned(const wchar_t* text, uint32_t max, uint32_t* out) {
  if (!*text || *text == L'-' || *text == L'+') return false;
  wchar_t* end = nullptr;
  errno = 0;
  const unsigned long long v = wcstoull(text, &end, 10);
  if (errno != 0 || *end != 0 || v > max) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Four decimal numbers from 0 to 255 with dots between, none with a leading zero: the
// system's own parser would take 010 as octal and 127.1 as 127.0.0.1, which is not what a
// user who wrote them meant.
bool IsDottedIPv4(const wchar_t* text) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *text++ != L'.') return false;
    if (*text < L'0' || *text > L'9') return false;
    if (*text == L'0' && text[1] >= L'0' && text[1] <= L'9') return false;
    unsigned value = 0;
    for (int digits = 0; *text >= L'0' && *text <= L'9'; ++text)
      if (++digits > 3 || (value = value * 10 + unsigned(*text - L'0')) > 255) return false;
  }
  return *text == 0;
}

}  // namespace

const char* HostUsage() {
  return "usage: tessaryn-host --module PATH --config PATH [--format I420|YV12|YUY2|UYVY|RGB24|RGB32]\n"
         "                     [--fps N] [--seconds S | --frames N] [--out FILE]\n"
         "                     [--snapshot FILE.bmp] [--bind ADDR]\n";
}

bool LookupHostFormat(const std::string& name, uint32_t* fourcc, uint32_t* bitCount) {
  struct Entry {
    const char* name;
    uint32_t fourcc;
    uint32_t bits;
  };
  static const Entry kFormats[] = {
      {"I420", 0x30323449, 12}, {"YV12", 0x32315659, 12}, {"YUY2", 0x32595559, 16},
      {"UYVY", 0x59565955, 16}, {"RGB24", 0, 24},         {"RGB32", 0, 32},
  };
  for (const Entry& e : kFormats) {
    if (name == e.name) {
      *fourcc = e.fourcc;
      *bitCount = e.bits;
      return true;
    }
  }
  return false;
}

bool ParseHostOptions(int argc, wchar_t** argv, HostOptions* options, std::string* error) {
  bool haveSeconds = false, haveFrames = false;
  for (int i = 0; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--help" || arg == L"-h") {
      *error = "";
      return false;
    }
    if (i + 1 >= argc) {
      *error = "missing value after " + Narrow(arg.c_str());
      return false;
    }
    const wchar_t* value = argv[++i];
    if (arg == L"--module") {
      options->module = value;
    } else if (arg == L"--config") {
      options->config = value;
    } else if (arg == L"--format") {
      options->formatName = Narrow(value);
      if (!LookupHostFormat(options->formatName, &options->fourcc, &options->bitCount)) {
        *error = "unknown format " + options->formatName;
        return false;
      }
    } else if (arg == L"--fps") {
      if (!ParseUnsigned(value, 1000, &options->fps) || options->fps == 0) {
        *error = "--fps wants a number from 1 to 1000";
        return false;
      }
    } else if (arg == L"--seconds") {
      wchar_t* end = nullptr;
      options->seconds = wcstod(value, &end);
      if (*end != 0 || !(options->seconds > 0) || options->seconds > 86400) {
        *error = "--seconds wants a positive number up to 86400";
        return false;
      }
      haveSeconds = true;
    } else if (arg == L"--frames") {
      if (!ParseUnsigned(value, 100000000, &options->frames) || options->frames == 0) {
        *error = "--frames wants a positive number";
        return false;
      }
      haveFrames = true;
    } else if (arg == L"--out") {
      options->out = value;
    } else if (arg == L"--snapshot") {
      options->snapshot = value;
    } else if (arg == L"--bind") {
      if (!IsDottedIPv4(value)) {
        *error = "--bind wants a dotted IPv4 address such as 127.0.0.1";
        return false;
      }
      options->bind = Narrow(value);
    } else {
      *error = "unknown option " + Narrow(arg.c_str());
      return false;
    }
  }
  if (haveSeconds && haveFrames) {
    *error = "--seconds and --frames exclude each other";
    return false;
  }
  if (options->module.empty() || options->config.empty()) {
    *error = "--module and --config are required";
    return false;
  }
  return true;
}

}  // namespace HostApp
