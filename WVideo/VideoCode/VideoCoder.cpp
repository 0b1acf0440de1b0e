/*
 * Opens, drives and closes encoders and decoders through handles that pair a table row's entry
 * points with a module instance. A start that may use hardware first takes a claim from
 * g_HWAccController and then looks for a hardware row; a claim that yields no codec is given back
 * before the software row is tried. A successful claim travels in the handle until the matching
 * stop returns it. Handles call straight into the loaded modules, so the loader must be
 * initialised before a start and must keep its modules until the handles are stopped.
 */
#include "WVideo/VideoCode/VideoCoder.h"

#include <cstring>
#include <cwchar>

#include "WVideo/VideoCode/HWAccController.h"
#include "WVideo/VideoCode/VideoCodecLoader.h"
#include "WVideo/VideoLog.h"
#include "hostsdk/ConfigCenter.h"

#define CODER_SOURCE WVIDEO_CODEC_SOURCE_DIR "VideoCoder"

// The process-wide objects of the codec layer, built at load in this order and destroyed in
// reverse: the loader (which unloads its modules) goes first.
CHWAccController g_HWAccController;
WVideo::CVideoCodecLoader g_VideoCodecLoader;

namespace {

struct CodecName {
  uint32_t codecId;
  wchar_t name[64];
};

// The position in this list is the index callers pass, not the codec id: index 3 is id 5 and index
// 6 is id 9, since ids 4 and 8 have no entry.
const CodecName kCodecNames[] = {
    {1, L"Mpeg4 Codec 1"}, {2, L"Mpeg4 Codec 2"}, {3, L"H264 Codec"}, {5, L"XVID Codec"},
    {6, L"VP8 Codec"},     {7, L"VP9 Codec"},     {9, L"H265 Codec"},
};
const int kCodecNameCount = sizeof(kCodecNames) / sizeof(kCodecNames[0]);

// A null table or a module without GetInfo yields the zeroed record, so callers read 0 rather than
// leftover stack contents.
VideoCodecInfo QueryInfo(const VideoCodecFuncTable* table) {
  VideoCodecInfo info;
  memset(&info, 0, sizeof info);
  if (table && table->GetInfo) table->GetInfo(&info);
  return info;
}

const VideoCodecHandle kEmpty = {nullptr, nullptr, 0};

// Gives an empty handle when the row is missing or the module returns no instance, so callers need
// to test only the instance. hwClaim stays 0 here; the hardware path fills it in afterwards.
VideoCodecHandle OpenEncoder(const VideoCodecFuncTable* table, const VideoEncParam* params,
                             const BITMAPINFOHEADER* format) {
  VideoCodecHandle h = kEmpty;
  if (!table) return h;
  QueryInfo(table);
  void* instance = table->OpenEncoder(params, format);
  if (instance) {
    h.table = table;
    h.instance = instance;
  }
  return h;
}

// The switch is on only for a nonzero value. A key that is present is reported with its
// value, 0 included ("enable H.265 feature status [0]"), not as "disable": the line then
// tells a host that stored 0 from one that stored nothing.
int ReadH265Switch() {
  ConfigCenter* center = g_HWAccController.GetConfigCenter();
  // Without a configuration centre the switch reads as off and nothing is logged.
  if (!center) return 0;
  int32_t h265 = 0;
  if (center->GetInt(CONFIG_KEY_H265, &h265)) {
    WVIDEO_LOG(CODER_SOURCE, "INF:VIDEO_Encode_StartCompress: enable H.265 feature status [%d]!\n",
               h265);
    return h265;
  }
  WVIDEO_LOG(CODER_SOURCE, "INF:VIDEO_Encode_StartCompress: disable H.265 feature!\n");
  return 0;
}

}  // namespace

int VIDEO_GetCodecCount() { return kCodecNameCount; }

int VIDEO_GetCodecInfo(int index, wchar_t* name, uint32_t capacity, uint32_t* codecId) {
  if (index < 0 || index >= kCodecNameCount || !name) return 0;
  const CodecName& n = kCodecNames[index];
  size_t length = wcslen(n.name);
  // The terminator needs room too: "H264 Codec" has 10 characters, so capacity 10 is refused,
  // while 11 copies 11 units and returns 10.
  if (capacity <= length) return 0;
  memcpy(name, n.name, (length + 1) * sizeof(wchar_t));
  if (codecId) *codecId = n.codecId;
  return static_cast<int>(length);
}

VideoCodecHandle VIDEO_Encode_StartCompress(const VideoEncParam* params,
                                            const BITMAPINFOHEADER* format, int softwareOnly) {
  VideoCodecHandle h = kEmpty;
  if (!g_VideoCodecLoader.IsInitialized() || !params || !format) return h;

  int id = params->codecId;
  // Ids other than 3, 6, 7 and 9 are encoded as 3, so a request for 5 is never looked up under its
  // own id.
  if (id != 3 && id != 9 && id != 6 && id != 7) id = 3;

  if (!softwareOnly) {
    // The switch is read before the id is tested, so it is consulted for each start that permits
    // hardware. When it is off, 9 becomes 3 here and stays 3 for the software search below.
    if (ReadH265Switch() == 0 && id == 9) id = 3;
    if (uint32_t claim = g_HWAccController.ClaimEncoder()) {
      int attempt = id;
      bool skip = g_HWAccController.IsUnSupportedEncCodecID(id) != 0;
      // At most two passes: the wanted id, then 3. Id 7 tries hardware 7 and then hardware 3. An
      // unsupported id skips only its own pass, and id 3 gets a single pass because attempt == 3
      // ends the loop.
      for (;;) {
        if (!skip) {
          h = OpenEncoder(g_VideoCodecLoader.FindCodec(attempt, 1, 1), params, format);
          if (h.instance) {
            h.hwClaim = claim;  // the claim stays with the codec
            return h;
          }
        }
        skip = false;
        if (attempt == 3) break;
        attempt = 3;
      }
      // No hardware codec opened, so no handle will carry the claim to a stop; kept, it would go
      // on counting against the limit.
      g_HWAccController.GiveBackEncoder(claim);
    }
  }

  // Software never looks up 9 or 7: 9 becomes 3 and 7 becomes 6. A start with id 7 therefore tries
  // software 6 and then 3, while id 3 or 9 gets one software try whose result is final.
  int sw = id == 9 ? 3 : id == 7 ? 6 : id;
  h = OpenEncoder(g_VideoCodecLoader.FindCodec(sw, 1, 0), params, format);
  if (h.instance || sw == 3) return h;
  return OpenEncoder(g_VideoCodecLoader.FindCodec(3, 1, 0), params, format);
}

VideoCodecHandle VIDEO_Encode_StartCompressAuto(const VideoEncParam* params,
                                                const BITMAPINFOHEADER* format) {
  return VIDEO_Encode_StartCompress(params, format, 0);
}

int VIDEO_Encode_Compress(VideoCodecHandle codec, VideoCodecFrame* frame) {
  if (!VIDEO_IsValidCodec(codec) || !frame) return 0;
  return codec.table->Compress(codec.instance, frame);
}

void VIDEO_Encode_StopCompress(VideoCodecHandle* codec) {
  if (!codec || !codec->instance || !codec->table) return;
  codec->table->CloseEncoder(codec->instance);
  // Read before the handle is cleared. Clearing makes a second stop through the same handle return
  // early, so instance and claim are released once; other copies of the handle keep their old
  // values.
  uint32_t claim = codec->hwClaim;
  *codec = kEmpty;
  g_HWAccController.GiveBackEncoder(claim);
}

// Keeps the caller's codec id throughout, unlike the encoder start: only the choice between a
// hardware and a software row can change.
VideoCodecHandle VIDEO_Decode_StartDecompressEx(int codecId, int hardwareWanted, void* params) {
  VideoCodecHandle h = kEmpty;
  if (!g_VideoCodecLoader.IsInitialized()) return h;

  uint32_t claim = hardwareWanted ? g_HWAccController.ClaimDecoder() : 0;
  if (claim) {
    if (!g_HWAccController.IsUnSupportedDecCodecID(codecId)) {
      const VideoCodecFuncTable* table = g_VideoCodecLoader.FindCodec(codecId, 0, 1);
      if (table) {
        QueryInfo(table);
        void* instance = table->OpenDecoder(hardwareWanted, params);
        if (instance) {
          h.table = table;
          h.instance = instance;
          h.hwClaim = claim;
          return h;
        }
      }
    }
    // Reached when the id is unsupported in hardware, no hardware row exists or the open failed;
    // the software row is tried next without a claim.
    g_HWAccController.GiveBackDecoder(claim);
  }

  const VideoCodecFuncTable* table = g_VideoCodecLoader.FindCodec(codecId, 0, 0);
  if (table) {
    void* instance = table->OpenDecoder(hardwareWanted, params);
    if (instance) {
      h.table = table;
      h.instance = instance;
    }
  }
  return h;
}

VideoCodecHandle VIDEO_Decode_StartDecompress(int codecId, void* params) {
  return VIDEO_Decode_StartDecompressEx(codecId, 0, params);
}

int VIDEO_Decode_DecompressEx(VideoCodecHandle codec, void* frame, int flag) {
  if (!VIDEO_IsValidCodec(codec)) return 0;
  return codec.table->Decompress(codec.instance, frame, flag);
}

int VIDEO_Decode_Decompress(VideoCodecHandle codec, void* frame) {
  return VIDEO_Decode_DecompressEx(codec, frame, 1);
}

void VIDEO_Decode_StopDecompress(VideoCodecHandle* codec) {
  WVIDEO_LOG(CODER_SOURCE, "VIDEO_Decode_StopDecompress:: stop decoder.");
  if (!codec || !codec->table) return;
  const VideoCodecFuncTable* table = codec->table;
  // A handle with a table but no instance was never opened: nothing to close.
  if (codec->instance) table->CloseDecoder(codec->instance);
  uint32_t claim = codec->hwClaim;
  *codec = kEmpty;
  // The table belongs to the loader rather than to the closed instance, so it can still be called
  // here. The returned record is not used.
  QueryInfo(table);
  WVIDEO_LOG(CODER_SOURCE, "VIDEO_Decode_StopDecompress:: get decoder info.");
  if (claim) {
    WVIDEO_LOG(CODER_SOURCE, "VIDEO_Decode_StopDecompress:: decrease HW decoder count.");
    g_HWAccController.GiveBackDecoder(claim);
  }
}

// Returns 1 for a valid handle even when the module has no SetOption entry, and the module's own
// result is not passed on.
int VIDEO_Codec_SetOption(VideoCodecHandle codec, int value) {
  if (!VIDEO_IsValidCodec(codec)) return 0;
  if (codec.table->SetOption) codec.table->SetOption(codec.instance, value);
  return 1;
}

int VIDEO_IsValidCodec(VideoCodecHandle codec) {
  return codec.table != nullptr && codec.instance != nullptr;
}

// Needs only the table, not an instance, and asks the module on each call. A reported id of 0x103
// would come back as 0x03.
uint8_t VIDEO_GetCodecType(VideoCodecHandle codec) {
  if (!codec.table) return 0xFF;
  return static_cast<uint8_t>(QueryInfo(codec.table).codecId & 0xFF);
}

uint32_t VIDEO_GetCodecInfoValue(VideoCodecHandle codec) {
  if (!codec.table) return 0xFFFFFFFFu;
  return QueryInfo(codec.table).infoValue;
}

int VIDEO_IsCodecInfoFlagSet(VideoCodecHandle codec) {
  if (!codec.table) return 0;
  return QueryInfo(codec.table).infoFlag != 0 ? 1 : 0;
}
