/*
 * Loads a fixed list of codec DLLs from the folder of a given module and builds one table of
 * usable codecs from them. Init walks the modules; LoadModule asks each for its records through
 * two exports and files them in m_slots by module and codec id, and Init then adds the rows whose
 * slot has the needed entry points. FindCodec searches that table by id, direction and hardware
 * flag and returns a pointer into the slots. Unload clears everything, so Init must succeed again
 * before codecs can be found.
 */
#include "WVideo/VideoCode/VideoCodecLoader.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "WVideo/VideoLog.h"

#define LOADER_SOURCE WVIDEO_CODEC_SOURCE_DIR "VideoCodecLoader"

namespace WVideo {

namespace {

// A record a module may give: the codec id it reports, its line, and whether the record
// counts only with its decoder mark set.
struct RecordSpec {
  uint32_t codecId;
  const char* text;
  // When set, LoadModule drops a record whose reported info lacks the decoder mark.
  bool needsDecoderMark;
};

// A module's position in kModules is its index everywhere: in RowSpec::module, m_slots and
// m_libraries. Reordering the list means renumbering kRows.
struct ModuleSpec {
  const wchar_t* file;
  bool nt6Only;
  const char* closingText;
  // Used as a log format with the narrow path as its one argument, so it needs exactly one %s.
  const char* failureText;
  // Unused places are zero-filled by the initialiser; a null text marks them as empty.
  RecordSpec records[CVideoCodecLoader::kMaxRecordsPerModule];
};

const ModuleSpec kModules[CVideoCodecLoader::kModuleCount] = {
    {L"Sorvane.dll", true, "Load X265 Encoder Success.\n", "Load X265 encoder library %s failed.\n",
     {{9, "CVideoCodecLoader: Load x265 Encoder Success.", false}}},
    {L"Beltrove.dll", false, "Load X264 Encoder Success.\n",
     "Load X264 encoder library %s failed.\n",
     {{3, "CVideoCodecLoader: Load x264 Encoder Success.", false}}},
    {L"Dunmarsh.dll", true, "CVideoCodecLoader: Load Intel Encoder Success.\n",
     "CVideoCodecLoader: Load Intel encoder library %s failed.\n",
     {{3, "CVideoCodecLoader: Load Intel H264 Encoder Success.", false},
      {9, "CVideoCodecLoader: Load Intel H265 Encoder Success.", false}}},
    {L"Quillon.dll", true, "CVideoCodecLoader: Load Intel Decoder Success.\n",
     "CVideoCodecLoader: Load Intel encoder library %s failed.\n",
     {{3, "CVideoCodecLoader: Load Intel H264 Decoder Success.", false},
      {9, "CVideoCodecLoader: Load Intel H265 Decoder Success.", false}}},
    {L"Fenwater.dll", false, "CVideoCodecLoader: Load ffmpeg Codec Success.\n",
     "CVideoCodecLoader: Load ffmpeg codec library %s failed.\n",
     {{3, "CVideoCodecLoader: Load ffmpeg H264 decoder Success.", true},
      {9, "CVideoCodecLoader: Load ffmpeg H265 decoder Success.", true},
      {2, "CVideoCodecLoader: Load ffmpeg wmv9 decoder Success.", false},
      {6, "CVideoCodecLoader: Load ffmpeg VP8 decoder success.", false},
      {7, "CVideoCodecLoader: Load ffmpeg VP9 decoder success.", false}}},
    {L"Ambrisol.dll", false, "CVideoCodecLoader: Load  Ambrisol Success.\n",
     "CVideoCodecLoader: Load Ambrisol library %s failed.\n",
     {{2, "CVideoCodecLoader: Load Ambrisol wmv9 Enc/Decoder Success.", false},
      {5, "CVideoCodecLoader: Load Ambrisol xvid Enc/Decoder Success.", false},
      {3, "CVideoCodecLoader: Load Ambrisol Native MeidaCodec H.264 Decoder Success.", false},
      {9, "CVideoCodecLoader: Load Ambrisol Native MeidaCodec H.265 Decoder Success.", false}}},
    {L"Taldrane.dll", false, "CVideoCodecLoader: Load  VP8/9 codec Success.\n",
     "CVideoCodecLoader: Load Taldrane library %s failed.\n",
     {{6, "CVideoCodecLoader: Load external VP8 Enc/Decoder Success.", false},
      {7, "CVideoCodecLoader: Load external VP9 Enc/Decoder Success.", false}}},
};

// The codec table in row order: each row names its module and the record (by codec id) whose
// entry points it uses. Rows of one module and id share that record.
struct RowSpec {
  int module;
  uint32_t codecId;
  const char* shortName;
  // The higher value wins in FindCodec. It must be above 0, as the search starts from 0 and takes
  // only greater values.
  int32_t priority;
  uint32_t isHWAccel;
  uint32_t isEncoder;
};

// Each module and id pair here must also appear in that module's records, because Init uses the
// index from RecordIndex unchecked. A wrapper that both encodes and decodes has two rows on one
// slot, as module 5 does for id 2.
const RowSpec kRows[] = {
    {0, 9, "X265 Encoder", 50, 0, 1},
    {1, 3, "X264 Encoder", 50, 0, 1},
    {2, 3, "Intel H.264 Encoder", 70, 1, 1},
    {2, 9, "Intel H.265 Encoder", 70, 1, 1},
    {3, 3, "Intel H.264 Decoder", 40, 1, 0},
    {3, 9, "Intel H.265 Decoder", 30, 1, 0},
    {4, 3, "FFmpeg H.264 Decoder", 50, 0, 0},
    {4, 9, "FFmpeg H.265 Decoder", 50, 0, 0},
    {4, 2, "FFmpeg WMV9 Decoder", 50, 0, 0},
    {4, 6, "FFmpeg VP8 Decoder", 50, 0, 0},
    {4, 7, "FFmpeg VP9 Decoder", 50, 0, 0},
    {5, 2, "External WMV9 DMO decoder wrapper", 60, 0, 0},
    {5, 2, "External WMV9 DMO encoder wrapper", 60, 0, 1},
    {5, 5, "External xvid encoder wrapper", 60, 0, 1},
    {5, 5, "External xvid decoder wrapper", 60, 0, 0},
    {5, 3, "External NMC H.264 decoder wrapper", 60, 1, 0},
    {5, 9, "External NMC H.265 decoder wrapper", 60, 1, 0},
    {6, 6, "External VP8 decoder(Taldrane)", 60, 0, 0},
    {6, 6, "External VP8 encoder(Taldrane)", 60, 0, 1},
    {6, 7, "External VP9 decoder(Taldrane)", 60, 0, 0},
    {6, 7, "External VP9 encoder(Taldrane)", 60, 0, 1},
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) <= CVideoCodecLoader::kMaxCodecs,
              "the codec table holds every row");

int RecordIndex(int module, uint32_t codecId) {
  for (int r = 0; r < CVideoCodecLoader::kMaxRecordsPerModule; ++r) {
    const RecordSpec& spec = kModules[module].records[r];
    // The text test keeps a reported id of 0 from matching an unused, zero-filled place.
    if (spec.text && spec.codecId == codecId) return r;
  }
  return -1;
}

// A row is only usable with every entry its direction calls; a record that claims to be
// usable without them would hand the codec start an empty entry.
bool HasEntriesFor(const VideoCodecFuncTable& f, uint32_t isEncoder) {
  // GetInfo is required in both directions; the other entries depend on whether the row encodes or
  // decodes.
  if (!f.GetInfo) return false;
  if (isEncoder) return f.OpenEncoder && f.Compress && f.CloseEncoder;
  return f.OpenDecoder && f.Decompress && f.CloseDecoder;
}

typedef BOOLEAN(WINAPI* ShutdownInProgressFn)();

int SystemExitProbe() {
  // Looked up by name at run time and kept after the first call. If ntdll has no such export, the
  // probe reports that the process is not exiting.
  static ShutdownInProgressFn probe = reinterpret_cast<ShutdownInProgressFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
  return probe && probe() ? 1 : 0;
}

CVideoCodecLoader::ExitProbeFn g_exitProbe = &SystemExitProbe;

}  // namespace

void CVideoCodecLoader::SetExitProbe(ExitProbeFn probe) {
  // A null probe restores the system one, so g_exitProbe can be called without a check.
  g_exitProbe = probe ? probe : &SystemExitProbe;
}

int CVideoCodecLoader::ProcessIsExiting() { return g_exitProbe(); }

CVideoCodecLoader::CVideoCodecLoader()
    : m_module(nullptr), m_codecCount(0), m_initialized(0) {
  // Zeroed slots have no mark and no entry points, which is how Init recognises a codec that was
  // not delivered.
  memset(m_slots, 0, sizeof m_slots);
  memset(m_moduleDir, 0, sizeof m_moduleDir);
  memset(m_codecs, 0, sizeof m_codecs);
}

CVideoCodecLoader::~CVideoCodecLoader() {
  // A caller that never released the library leaves the modules to this, in the detach of
  // the DLL that links the library. At process exit freeing other modules there is not safe
  // and they go with the process; on a FreeLibrary of the DLL they are freed here, under the
  // loader lock.
  if (ProcessIsExiting()) {
    for (WBASELIB::WDynamicLibrary& lib : m_libraries) lib.Abandon();
    return;
  }
  Unload();
}

// Writes the module's folder with its trailing backslash: C:\App\video.dll becomes C:\App\. The
// buffer must hold MAX_PATH characters, and a null module means the program's own executable.
int CVideoCodecLoader::GetModuleDir(HMODULE module, wchar_t* buffer) {
  DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH);
  if (n == 0) {
    WVIDEO_LOG(LOADER_SOURCE, "GetModuleFileName failed, error[%d]",
               static_cast<int>(GetLastError()));
    return 0;
  }
  // On truncation GetModuleFileNameW returns the buffer size itself, so a result equal to MAX_PATH
  // is a failure.
  if (n >= MAX_PATH) {
    // Cut short: the folder would be wrong.
    buffer[0] = 0;
    return 0;
  }
  wchar_t* slash = wcsrchr(buffer, L'\\');
  if (!slash) return 0;
  // The backslash stays because LoadModule joins folder and file name without a separator.
  slash[1] = 0;
  return 1;
}

int CVideoCodecLoader::Init(HMODULE module) {
  // A repeated call keeps the loaded modules and ignores its argument.
  if (m_initialized) return 1;
  m_module = module;
  m_codecCount = 0;
  // Leaves m_initialized at 0, so a later call can try again.
  if (!GetModuleDir(module, m_moduleDir)) return 0;
  for (int m = 0; m < kModuleCount; ++m) {
    // A module that cannot be loaded only costs its own rows. Init still returns 1, even if none
    // loads, and callers learn from FindCodec what is available.
    if (!LoadModule(m)) continue;
    for (const RowSpec& row : kRows) {
      if (row.module != m) continue;
      int r = RecordIndex(m, row.codecId);
      VideoCodecModuleInfo* slot = &m_slots[m][r];
      // Encoder and decoder rows of one slot are judged separately, so a record with only decoder
      // entries yields only the decoder row.
      if (!slot->mark || !HasEntriesFor(slot->funcs, row.isEncoder)) continue;
      if (m_codecCount >= kMaxCodecs) break;
      VideoCodecEntry& e = m_codecs[m_codecCount++];
      e.codecId = row.codecId;
      e.priority = row.priority;
      // Points into m_slots rather than copying, so the slot must stay unchanged while the row
      // exists.
      e.slot = slot;
      snprintf(e.shortName, sizeof e.shortName, "%s", row.shortName);
      e.isHWAccel = row.isHWAccel;
      e.isEncoder = row.isEncoder;
    }
  }
  m_initialized = 1;
  return 1;
}

int CVideoCodecLoader::LoadModule(int index) {
  const ModuleSpec& spec = kModules[index];
  if (spec.nt6Only && !IsVistaOrLater()) return 0;

  wchar_t path[MAX_PATH];
  int n = _snwprintf(path, MAX_PATH, L"%ls%ls", m_moduleDir, spec.file);
  // _snwprintf returns a negative value when the text is too long, and exactly MAX_PATH when it
  // fits without its terminator. Both count as too long, and the next line terminates the buffer
  // so that it can still be logged.
  bool fits = n >= 0 && n < MAX_PATH;
  path[MAX_PATH - 1] = 0;
  WBASELIB::WDynamicLibrary& lib = m_libraries[index];
  // Drops a handle left from an earlier load before the object is used again.
  lib.FreeLibrary();
  // By full path with the altered search: the module's own dependencies are looked for in
  // its folder, not in the host program's.
  if (!fits || !lib.LoadLibrary(path, LOAD_WITH_ALTERED_SEARCH_PATH)) {
    // The log format takes a narrow string; three bytes are allowed for each wide character.
    char narrow[MAX_PATH * 3];
    WideCharToMultiByte(CP_ACP, 0, path, -1, narrow, sizeof narrow, nullptr, nullptr);
    narrow[sizeof narrow - 1] = 0;
    WVIDEO_LOG(LOADER_SOURCE, spec.failureText, narrow);
    return 0;
  }

  auto getCount = reinterpret_cast<ZTVCodecGetCountExFn>(lib.GetProcAddress("ZTVCodecGetCountEx"));
  auto getInfo = reinterpret_cast<ZTVCodecGetInfoExFn>(lib.GetProcAddress("ZTVCodecGetInfoEx"));
  // A module lacking either export still counts as loaded, but its slots stay empty and Init adds
  // no rows for it.
  if (getCount && getInfo) {
    // Starts at 0 so that the loop does not run if the module leaves the count untouched.
    int32_t count = 0;
    getCount(&count);
    for (int32_t i = 0; i < count; ++i) {
      VideoCodecModuleInfo record;
      memset(&record, 0, sizeof record);
      // A record without GetInfo cannot say which codec it is, so it is skipped like a failed
      // query.
      if (getInfo(i, &record) != 0 || !record.funcs.GetInfo) continue;
      VideoCodecInfo info;
      memset(&info, 0, sizeof info);
      record.funcs.GetInfo(&info);
      // The slot is chosen by the id the record reports, not by its position i, so a module may
      // list its codecs in any order.
      int r = RecordIndex(index, info.codecId);
      if (r < 0) continue;
      const RecordSpec& rs = spec.records[r];
      if (rs.needsDecoderMark && !info.decoderMark) continue;
      // If two records report the same id, the later one replaces the earlier.
      m_slots[index][r] = record;
      WVIDEO_LOG(LOADER_SOURCE, rs.text);
    }
  }
  // A slot whose open entry exists is usable whatever the module's own mark says.
  for (int r = 0; r < kMaxRecordsPerModule; ++r) {
    VideoCodecModuleInfo& slot = m_slots[index][r];
    // An empty slot has neither open entry and keeps mark 0. A slot marked by its module but
    // lacking entries is still turned away by HasEntriesFor.
    if (slot.funcs.OpenEncoder || slot.funcs.OpenDecoder) slot.mark = 1;
  }
  WVIDEO_LOG(LOADER_SOURCE, spec.closingText);
  return 1;
}

// Codecs opened through these modules must be closed before this runs. A table obtained from
// FindCodec points into m_slots and reads as null entries afterwards, while an entry address
// copied from it may lead into an unloaded module.
void CVideoCodecLoader::Unload() {
  for (int m = 0; m < kModuleCount; ++m) m_libraries[m].FreeLibrary();
  // The rows point into the freed modules: forget them, so no codec can start from them and
  // a later Init loads afresh.
  memset(m_slots, 0, sizeof m_slots);
  memset(m_codecs, 0, sizeof m_codecs);
  m_codecCount = 0;
  m_initialized = 0;
}

// Returns the matching row of highest priority, or null. For id 3, decoding, in hardware, the rows
// of modules 3 and 5 compete with 40 against 60, and module 5 wins if both loaded. Hardware is not
// preferred by itself: the caller asks for hardware and software separately.
const VideoCodecFuncTable* CVideoCodecLoader::FindCodec(uint32_t codecId, uint32_t isEncoder,
                                                        uint32_t isHWAccel) {
  const VideoCodecEntry* best = nullptr;
  int32_t bestPriority = 0;
  for (uint32_t i = 0; i < m_codecCount; ++i) {
    const VideoCodecEntry& e = m_codecs[i];
    // The flags are compared for equality with the table's 0 and 1, so another nonzero value
    // matches no row.
    if (e.isEncoder != isEncoder || e.codecId != codecId || e.isHWAccel != isHWAccel) continue;
    // With equal priorities the row added first stays chosen.
    if (e.priority > bestPriority) {
      best = &e;
      bestPriority = e.priority;
    }
  }
  if (!best) return nullptr;
  WVIDEO_LOG(LOADER_SOURCE, "cszShortName:%s, isEncoder:%d, isHWAccel:%d\n", best->shortName,
             static_cast<int>(best->isEncoder), static_cast<int>(best->isHWAccel));
  return &best->slot->funcs;
}

// Looks only at rows that Init added, so a yes means the module was loaded and has the entries for
// that direction.
int CVideoCodecLoader::HasHWAccCodec(uint32_t codecId, uint32_t isEncoder) {
  if (!m_initialized) return 0;
  for (uint32_t i = 0; i < m_codecCount; ++i) {
    const VideoCodecEntry& e = m_codecs[i];
    if (e.isEncoder == isEncoder && e.codecId == codecId && e.isHWAccel) return 1;
  }
  return 0;
}

}  // namespace WVideo

int IsVistaOrLater() {
  OSVERSIONINFOEXW ex;
  memset(&ex, 0, sizeof ex);
  // GetVersionExW tells the two structures apart by this size, so it must be set before the call.
  ex.dwOSVersionInfoSize = sizeof ex;
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex))) {
    OSVERSIONINFOW plain;
    memset(&plain, 0, sizeof plain);
    plain.dwOSVersionInfoSize = sizeof plain;
    if (!GetVersionExW(&plain)) return 0;
    return plain.dwPlatformId == VER_PLATFORM_WIN32_NT && plain.dwMajorVersion >= 6;
  }
  // Vista is version 6.0. Later systems may report 6.2 to programs that do not declare support for
  // them, which still passes this test.
  return ex.dwPlatformId == VER_PLATFORM_WIN32_NT && ex.dwMajorVersion >= 6;
}
