// tessaryn-host: loads a plug-in module of this kind by path and drives it the way the host
// engine does, with our own host services (Winsock network, allocator, log centre printing
// to stderr, a run of identical lines once with its count, the count of lines held back
// written each second, nothing kept). Prints the ports the
// plug-in listens on to stderr. Writes the delivered frames, a snapshot of the last one, a JSON line a second
// on stdout and a JSON summary at the end.
//
// Exit codes: 0 done; 2 bad options; 3 no network service or no module; 4 not a module of this
// kind; 5 the plug-in could not be created or refused the format; 6 a file asked for (--out,
// --snapshot) cannot be written, found at the start, or was not written in the end.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "hostapp/FrameRecorder.h"
#include "hostapp/HostOptions.h"
#include "hostsdk/TessarynPlugin.h"
#include "testhost/HostObject.h"
#include "testhost/WinsockNetwork.h"

namespace {

std::atomic<bool> g_stop{false};

BOOL WINAPI OnConsoleCtrl(DWORD) {
  g_stop = true;
  return TRUE;
}

void __stdcall OnFrame(const TessarynFrame* frame, void* context) {
  static_cast<HostApp::FrameRecorder*>(context)->OnFrame(frame);
}

int Fail(int code, const char* what) {
  fprintf(stderr, "tessaryn-host: %s\n", what);
  return code;
}

std::string JsonText(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c == L'"' || c == L'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7F) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
      out += esc;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// A log record's text on one line of bounded length: line ends dropped, other control
// characters and anything outside ASCII shown as '?'.
std::string LogLineText(const std::wstring& text) {
  constexpr size_t kMost = 300;
  std::string out;
  for (wchar_t c : text) {
    if (c == L'\r' || c == L'\n') continue;
    if (out.size() == kMost) {
      out += "...";
      break;
    }
    out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return out;
}

struct ModuleHandle {
  HMODULE module = nullptr;
  ~ModuleHandle() {
    if (module) FreeLibrary(module);
  }
};

int Run(const HostApp::HostOptions& options) {
  testhost::WinsockNetworkSettings netSettings;
  if (!options.bind.empty()) netSettings.bindAddress = options.bind;
  netSettings.notice = [](const std::string& text) { fprintf(stderr, "tessaryn-host: %s\n", text.c_str()); };
  testhost::WinsockNetwork network(netSettings);
  if (!network.IsReady()) return Fail(3, "the network service could not start");
  testhost::HostObject host;
  host.SetNetwork(&network);
  // The program runs as long as its user wants, fed by peers it does not trust: it keeps no
  // records, and prints them.
  host.Log().SetRecordLimit(0);
  host.Log().SetEcho(true);

  ModuleHandle module;
  module.module = LoadLibraryW(options.module.c_str());
  if (!module.module) {
    fprintf(stderr, "tessaryn-host: cannot load module %ls (error %lu)\n", options.module.c_str(),
            GetLastError());
    return 3;
  }
  auto getCount = reinterpret_cast<TessarynGetCountFn>(
      reinterpret_cast<void*>(GetProcAddress(module.module, TESSARYN_GET_COUNT_NAME)));
  auto getInfo = reinterpret_cast<TessarynGetInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(module.module, TESSARYN_GET_INFO_NAME)));
  if (!getCount || !getInfo) return Fail(4, "the module lacks ZTTessarynGetCount or ZTTessarynGetInfo");
  uint32_t count = 0;
  if (getCount(&count) != S_OK || count < 1) return Fail(4, "the module holds no plug-in");
  TessarynInfo info = {};
  if (getInfo(0, &info) != S_OK || info.dwOperationsOffset != offsetof(TessarynInfo, operations))
    return Fail(4, "the module's info record is not usable");
  const TessarynOperations& ops = info.operations;
  if (!ops.Create || !ops.SetFormat || !ops.GetFormat || !ops.SetCallback || !ops.Enable ||
      !ops.Destroy)
    return Fail(4, "the module's operation table is incomplete");
  fprintf(stderr, "tessaryn-host: plug-in \"%ls\"\n", info.szName);

  // Why a plug-in could not be made is what it said while it was being made: the last record
  // is kept through Create (the module's reasons range from its access text to its ports, and
  // nothing else here knows them).
  host.Log().SetRecordLimit(1);
  TessarynInstance instance = ops.Create(&host, options.config.c_str());
  const std::vector<testhost::LogCentre::Record> lastRecord = host.Log().Records();
  host.Log().SetRecordLimit(0);
  if (!instance) {
    if (lastRecord.empty()) return Fail(5, "the plug-in could not be created and logged no reason");
    fprintf(stderr, "tessaryn-host: the plug-in could not be created; its last log line: %s\n",
            LogLineText(lastRecord.back().text).c_str());
    return 5;
  }
  for (uint16_t port : network.ListeningPorts()) fprintf(stderr, "tessaryn-host: listening on port %u\n", port);

  TessarynVideoFormat format = {};
  format.dwSize = sizeof(format);
  if (ops.GetFormat(instance, TESSARYN_STREAM_VIDEO, &format, sizeof(format)) != 0) {
    ops.Destroy(instance);
    return Fail(5, "the plug-in refused GetFormat");
  }
  format.dwFourCC = options.fourcc;
  format.dwBitCount = options.bitCount;
  if (options.fps) format.dwFrameRate = options.fps;
  if (ops.SetFormat(instance, TESSARYN_STREAM_VIDEO, &format, sizeof(format)) != 0) {
    ops.Destroy(instance);
    return Fail(5, "the plug-in refused the video format");
  }

  HostApp::FrameRecorder recorder(options.out, options.frames);
  ops.SetCallback(instance, TESSARYN_STREAM_VIDEO, OnFrame, &recorder);
  ops.Enable(instance, TESSARYN_STREAM_VIDEO, 1);

  LARGE_INTEGER freq, start, now;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&start);
  auto elapsed = [&] {
    QueryPerformanceCounter(&now);
    return double(now.QuadPart - start.QuadPart) / double(freq.QuadPart);
  };
  double nextLine = 1.0;
  uint32_t lastFrames = 0;
  while (!g_stop) {
    Sleep(5);
    const double t = elapsed();
    const HostApp::FrameStats stats = recorder.Stats();
    if (t >= nextLine) {
      printf("{\"t\":%.0f,\"frames\":%u,\"fps\":%u,\"width\":%u,\"height\":%u}\n", nextLine,
             stats.frames, stats.frames - lastFrames, stats.width, stats.height);
      fflush(stdout);
      lastFrames = stats.frames;
      nextLine += 1.0;
      host.Log().FlushLeftOut();  // a flood that stopped is counted without another line
    }
    if (options.seconds > 0 && t >= options.seconds) break;
    if (options.frames > 0 && stats.frames >= options.frames) break;
  }
  ops.Enable(instance, TESSARYN_STREAM_VIDEO, 0);
  ops.SetCallback(instance, TESSARYN_STREAM_VIDEO, nullptr, nullptr);
  ops.Destroy(instance);
  const double seconds = elapsed();

  recorder.Finish();
  const HostApp::FrameStats stats = recorder.Stats();
  // A user who asked for a file and got none learns it from the exit code as well.
  bool outputsOk = true;
  if (!options.out.empty()) {
    if (stats.failedFiles > 0) {
      fprintf(stderr, "tessaryn-host: %u of %u recording files not written\n", stats.failedFiles,
              stats.failedFiles + stats.files);
      outputsOk = false;
    } else if (stats.files == 0) {
      fprintf(stderr, "tessaryn-host: no recording written: no frame was recorded\n");
      outputsOk = false;
    }
  }
  bool snapshotOk = false;
  if (!options.snapshot.empty()) {
    std::string why;
    snapshotOk = recorder.WriteSnapshot(options.snapshot, &why);
    if (!snapshotOk) fprintf(stderr, "tessaryn-host: no snapshot written: %s\n", why.c_str());
    outputsOk = outputsOk && snapshotOk;
  }
  printf("{\"summary\":true,\"format\":\"%s\",\"seconds\":%.3f,\"frames\":%u,\"fps\":%.2f,"
         "\"width\":%u,\"height\":%u,\"files\":%u,\"bad_frames\":%u,\"snapshot\":\"%s\"}\n",
         options.formatName.c_str(), seconds, stats.frames,
         seconds > 0 ? stats.frames / seconds : 0.0, stats.width, stats.height, stats.files,
         stats.badFrames, snapshotOk ? JsonText(options.snapshot).c_str() : "");
  fflush(stdout);
  return outputsOk ? 0 : 6;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return Fail(2, "cannot read the command line");
  HostApp::HostOptions options;
  std::string error;
  const bool ok = ParseHostOptions(argc - 1, argv + 1, &options, &error);
  LocalFree(argv);
  if (!ok) {
    if (!error.empty()) fprintf(stderr, "tessaryn-host: %s\n", error.c_str());
    fputs(HostApp::HostUsage(), stderr);
    return 2;
  }
  // Before the module is loaded: a run whose files cannot be written is not started. Only the
  // first recording file is tried; the later ones (FILE-2 and on) go to the same folder, and
  // one that fails then is reported then.
  for (const auto& output : {std::make_pair("--out", &options.out),
                             std::make_pair("--snapshot", &options.snapshot)}) {
    std::string why;
    if (!output.second->empty() && !HostApp::FrameRecorder::CanWrite(*output.second, &why)) {
      fprintf(stderr, "tessaryn-host: cannot write %ls (%s): %s\n", output.second->c_str(),
              output.first, why.c_str());
      return 6;
    }
  }
  SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);
  return Run(options);
}
