// A fake codec module: offers the records one real module of that name would (chosen by
// FAKE_MODULE_INDEX at build time), each with its own entry points. Its "encoder" writes a
// recognisable payload; failures and missing entries come on demand.
#include <windows.h>

#include <cstring>

#include "WVideo/VideoCode/VideoCodecModule.h"
#include "WVideo/tests/fakecodec/FakeCodecControl.h"

namespace {

struct RecordDef {
  uint32_t codecId;
  bool encoder;
  bool decoder;
  uint32_t hardware;
  uint32_t decoderMark;
};

const int kMaxRecords = 5;

#if FAKE_MODULE_INDEX == 0
const RecordDef kDefs[] = {{9, true, false, 0, 0}};
#elif FAKE_MODULE_INDEX == 1
const RecordDef kDefs[] = {{3, true, false, 0, 0}};
#elif FAKE_MODULE_INDEX == 2
const RecordDef kDefs[] = {{3, true, false, 1, 0}, {9, true, false, 1, 0}};
#elif FAKE_MODULE_INDEX == 3
const RecordDef kDefs[] = {{3, false, true, 1, 1}, {9, false, true, 1, 1}};
#elif FAKE_MODULE_INDEX == 4
const RecordDef kDefs[] = {{3, false, true, 0, 1}, {9, false, true, 0, 1}, {2, false, true, 0, 1},
                           {6, false, true, 0, 1}, {7, false, true, 0, 1}};
#elif FAKE_MODULE_INDEX == 5
const RecordDef kDefs[] = {{2, true, true, 0, 1}, {5, true, true, 0, 1}, {3, false, true, 1, 1},
                           {9, false, true, 1, 1}};
#elif FAKE_MODULE_INDEX == 6
const RecordDef kDefs[] = {{6, true, true, 0, 1}, {7, true, true, 0, 1}};
#else
#error "FAKE_MODULE_INDEX names one of the seven modules"
#endif
const int kCount = sizeof(kDefs) / sizeof(kDefs[0]);
static_assert(kCount <= kMaxRecords, "records per module");

struct RecordState {
  int32_t offered = 1;
  int32_t mark = 1;
  int32_t decoderMark = -1;  // -1: as defined
  int32_t hardware = -1;
  int32_t reportedId = -1;
  int32_t noOpenEntry = 0;
  int32_t failOpen = 0;
  int32_t failCompress = 0;
  int32_t payload = 16;
  volatile LONG opens = 0;
  volatile LONG closes = 0;
  volatile LONG compresses = 0;
  volatile LONG decompresses = 0;
  volatile LONG options = 0;
  int32_t lastHardwareArg = -1;
};
RecordState g_state[kMaxRecords];

struct Instance {
  int record;
  uint32_t frames;
};

int FindRecord(int32_t codecId) {
  for (int i = 0; i < kCount; ++i)
    if (kDefs[i].codecId == static_cast<uint32_t>(codecId)) return i;
  return -1;
}

template <int R>
void WINAPI GetInfo(VideoCodecInfo* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  out->codecId = g_state[R].reportedId >= 0 ? g_state[R].reportedId : kDefs[R].codecId;
  out->infoValue = FAKE_MODULE_INDEX * 100 + kDefs[R].codecId;
  out->isHWAccel = g_state[R].hardware >= 0 ? g_state[R].hardware : kDefs[R].hardware;
  out->infoFlag = kDefs[R].encoder ? 1 : 0;
  out->decoderMark = g_state[R].decoderMark >= 0 ? g_state[R].decoderMark : kDefs[R].decoderMark;
}

template <int R>
void* WINAPI OpenEncoder(const VideoEncParam* params, const BITMAPINFOHEADER* format) {
  InterlockedIncrement(&g_state[R].opens);
  if (g_state[R].failOpen || !params || !format) return nullptr;
  return new Instance{R, 0};
}

template <int R>
void* WINAPI OpenDecoder(int32_t hardware, void*) {
  g_state[R].lastHardwareArg = hardware;
  InterlockedIncrement(&g_state[R].opens);
  if (g_state[R].failOpen) return nullptr;
  return new Instance{R, 0};
}

int32_t WINAPI Compress(void* instance, VideoCodecFrame* frame) {
  Instance* in = static_cast<Instance*>(instance);
  RecordState& s = g_state[in->record];
  InterlockedIncrement(&s.compresses);
  if (s.failCompress != 0) {
    if (s.failCompress > 0) --s.failCompress;
    return 0;
  }
  uint32_t n = s.payload < static_cast<int32_t>(kFakePayloadHead) ? kFakePayloadHead
                                                                   : static_cast<uint32_t>(s.payload);
  if (!frame || !frame->output || frame->outputLength < n) return 0;
  const bool hasInput = frame->input && frame->inputLength;
  FakePayloadHead head;
  memcpy(head.magic, FAKE_PAYLOAD_MAGIC, 4);
  head.module = static_cast<uint8_t>(FAKE_MODULE_INDEX);
  head.codecId = static_cast<uint8_t>(kDefs[in->record].codecId);
  head.firstInput = hasInput ? frame->input[0] : 0;
  head.frame = static_cast<uint8_t>(in->frames);
  head.inputLength = hasInput ? frame->inputLength : 0;
  head.inputCrc = hasInput ? FakeCrc32(frame->input, frame->inputLength) : 0;
  memcpy(frame->output, &head, sizeof head);
  memset(frame->output + sizeof head, 0xC0 | kDefs[in->record].codecId, n - sizeof head);
  frame->outputLength = n;
  frame->keyFrame = in->frames == 0 ? 1 : 0;  // the first frame of an instance is a key frame
  ++in->frames;
  return 1;
}

void WINAPI Close(void* instance) {
  Instance* in = static_cast<Instance*>(instance);
  if (!in) return;
  InterlockedIncrement(&g_state[in->record].closes);
  delete in;
}

int32_t WINAPI Decompress(void* instance, void*, int32_t flag) {
  Instance* in = static_cast<Instance*>(instance);
  InterlockedIncrement(&g_state[in->record].decompresses);
  return 100 + flag;
}

int32_t WINAPI SetOption(void* instance, int32_t) {
  Instance* in = static_cast<Instance*>(instance);
  InterlockedIncrement(&g_state[in->record].options);
  return 1;
}

template <int R>
VideoCodecModuleInfo MakeRecord() {
  VideoCodecModuleInfo m;
  memset(&m, 0, sizeof m);
  m.funcs.GetInfo = &GetInfo<R>;
  if (kDefs[R].encoder) {
    if (!g_state[R].noOpenEntry) m.funcs.OpenEncoder = &OpenEncoder<R>;
    m.funcs.Compress = &Compress;
    m.funcs.CloseEncoder = &Close;
  }
  if (kDefs[R].decoder) {
    if (!g_state[R].noOpenEntry) m.funcs.OpenDecoder = &OpenDecoder<R>;
    m.funcs.Decompress = &Decompress;
    m.funcs.CloseDecoder = &Close;
  }
  m.funcs.SetOption = &SetOption;
  m.mark = static_cast<uint32_t>(g_state[R].mark);
  return m;
}

// One maker per record slot; slots past the module's records are never asked for.
constexpr int Slot(int r) { return r < kCount ? r : 0; }
VideoCodecModuleInfo (*const kMakers[kMaxRecords])() = {
    &MakeRecord<Slot(0)>, &MakeRecord<Slot(1)>, &MakeRecord<Slot(2)>, &MakeRecord<Slot(3)>,
    &MakeRecord<Slot(4)>};

}  // namespace

#ifdef FAKE_NEEDS_DEPENDENCY
extern "C" __declspec(dllimport) int FakeDependency_Value();
#endif

extern "C" {

int32_t WINAPI ZTVCodecGetCountEx(int32_t* count) {
#ifdef FAKE_NEEDS_DEPENDENCY
  if (FakeDependency_Value() != 1) return -1;  // the import that ties this module to its folder
#endif
  if (count) *count = kCount;
  return 0;
}

int32_t WINAPI ZTVCodecGetInfoEx(int32_t index, VideoCodecModuleInfo* out) {
  if (index < 0 || index >= kCount || !out || !g_state[index].offered) return -1;
  *out = kMakers[index]();
  return 0;
}

int32_t WINAPI FakeCodec_Configure(int32_t codecId, int32_t option, int32_t value) {
  int r = FindRecord(codecId);
  if (r < 0) return 0;
  RecordState& s = g_state[r];
  switch (option) {
    case FAKE_OFFERED: s.offered = value; break;
    case FAKE_MARK: s.mark = value; break;
    case FAKE_DECODER_MARK: s.decoderMark = value; break;
    case FAKE_HW_FLAG: s.hardware = value; break;
    case FAKE_NO_OPEN_ENTRY: s.noOpenEntry = value; break;
    case FAKE_FAIL_OPEN: s.failOpen = value; break;
    case FAKE_FAIL_COMPRESS: s.failCompress = value; break;
    case FAKE_PAYLOAD: s.payload = value; break;
    case FAKE_REPORTED_ID: s.reportedId = value; break;
    default: return 0;
  }
  return 1;
}

int32_t WINAPI FakeCodec_Query(int32_t codecId, int32_t counter) {
  int r = FindRecord(codecId);
  if (r < 0) return -1;
  const RecordState& s = g_state[r];
  switch (counter) {
    case FAKE_OPENS: return s.opens;
    case FAKE_CLOSES: return s.closes;
    case FAKE_COMPRESSES: return s.compresses;
    case FAKE_DECOMPRESSES: return s.decompresses;
    case FAKE_OPTIONS: return s.options;
    case FAKE_LAST_HW_ARG: return s.lastHardwareArg;
    default: return -1;
  }
}

}  // extern "C"
