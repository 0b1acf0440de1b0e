// Test controls of our fake codec modules: tests load the module by the same path the codec
// loader uses (so both share one instance) and steer each codec record by its codec id.
#pragma once

#include <windows.h>

#include <cstdint>

enum FakeCodecOption : int32_t {
  FAKE_OFFERED = 1,        // 0: the record is not offered by ZTVCodecGetInfoEx
  FAKE_MARK = 2,           // the record's own usable mark
  FAKE_DECODER_MARK = 3,   // the decoder mark GetInfo reports
  FAKE_HW_FLAG = 4,        // the hardware flag GetInfo reports
  FAKE_NO_OPEN_ENTRY = 5,  // nonzero: the record's open entries are null
  FAKE_FAIL_OPEN = 6,      // nonzero: opens give no instance
  FAKE_FAIL_COMPRESS = 7,  // the next n encodes fail; -1: every one
  FAKE_PAYLOAD = 8,        // encoded bytes per frame (at least kFakePayloadHead)
  FAKE_REPORTED_ID = 9,    // the codec id GetInfo reports (set after the loader bound it)
};

enum FakeCodecCounter : int32_t {
  FAKE_OPENS = 1,        // open calls, failed ones included (encoder and decoder)
  FAKE_CLOSES = 2,       // instances closed
  FAKE_COMPRESSES = 3,   // Compress calls
  FAKE_DECOMPRESSES = 4, // Decompress calls
  FAKE_OPTIONS = 5,      // SetOption calls
  FAKE_LAST_HW_ARG = 6,  // first argument of the last OpenDecoder
};

// The payload begins with these bytes, then the module's index, the codec id, the first
// input byte and a frame counter, the input length and the CRC-32 of the input (both little
// endian, so a test can show the codec received the whole frame); the rest is 0xC0 | codec id.
#define FAKE_PAYLOAD_MAGIC "FAKE"

struct FakePayloadHead {
  char magic[4];
  uint8_t module;
  uint8_t codecId;
  uint8_t firstInput;
  uint8_t frame;
  uint32_t inputLength;
  uint32_t inputCrc;
};
static_assert(sizeof(FakePayloadHead) == 16, "the fake payload's head is 16 packed bytes");
const uint32_t kFakePayloadHead = sizeof(FakePayloadHead);

// CRC-32 as zlib computes it (reflected, polynomial 0xEDB88320).
inline uint32_t FakeCrc32(const uint8_t* data, uint32_t length) {
  static uint32_t table[256];
  static volatile LONG ready = 0;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    InterlockedExchange(&ready, 1);
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Values GetInfo reports in infoValue: module index * 100 + codec id.
enum FakeModuleIndex : int32_t {
  FAKE_SORVANE = 0,
  FAKE_BELTROVE = 1,
  FAKE_DUNMARSH = 2,
  FAKE_QUILLON = 3,
  FAKE_FENWATER = 4,
  FAKE_AMBRISOL = 5,
  FAKE_TALDRANE = 6,
};

typedef int32_t(WINAPI* FakeCodecConfigureFn)(int32_t codecId, int32_t option, int32_t value);
typedef int32_t(WINAPI* FakeCodecQueryFn)(int32_t codecId, int32_t counter);
