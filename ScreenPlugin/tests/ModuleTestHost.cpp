#include "ScreenPlugin/tests/ModuleTestHost.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstring>

#include "ScreenPlugin/AccessText.h"

namespace moduletest {

std::wstring LoadedModule::Path() {
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path = exe;
  const size_t slash = path.find_last_of(L"\\/");
  path = path.substr(0, slash == std::wstring::npos ? 0 : slash + 1);
  return path + L"Tessaryn_Screen.dll";
}

LoadedModule::LoadedModule() {
  module_ = LoadLibraryW(Path().c_str());
  if (!module_) return;
  getCount_ = reinterpret_cast<TessarynGetCountFn>(
      reinterpret_cast<void*>(GetProcAddress(module_, TESSARYN_GET_COUNT_NAME)));
  getInfo_ = reinterpret_cast<TessarynGetInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(module_, TESSARYN_GET_INFO_NAME)));
  infoOk_ = getInfo_ && getInfo_(0, &info_) == S_OK;
}

LoadedModule::~LoadedModule() {
  if (module_) FreeLibrary(module_);
}

void __stdcall FrameCollector::Callback(const TessarynFrame* frame, void* context) {
  auto* self = static_cast<FrameCollector*>(context);
  ReceivedFrame f;
  f.receivedAt = timeGetTime();
  f.record = *frame;
  f.format = frame->pFormat ? *frame->pFormat : TessarynVideoFormat{};
  if (frame->pData) f.data.assign(frame->pData, frame->pData + frame->dwDataSize);
  {
    std::lock_guard<std::mutex> lock(self->lock_);
    self->frames_.push_back(std::move(f));
  }
  self->changed_.notify_all();
}

std::vector<ReceivedFrame> FrameCollector::Frames() {
  std::lock_guard<std::mutex> lock(lock_);
  return frames_;
}

size_t FrameCollector::Count() {
  std::lock_guard<std::mutex> lock(lock_);
  return frames_.size();
}

void FrameCollector::Clear() {
  std::lock_guard<std::mutex> lock(lock_);
  frames_.clear();
}

namespace wire {
namespace {
std::vector<uint8_t> Header(uint8_t type, uint8_t param, size_t total) {
  std::vector<uint8_t> m(total, 0);
  m[0] = static_cast<uint8_t>(total & 0xFF);
  m[1] = static_cast<uint8_t>(total >> 8);
  m[2] = type;
  m[3] = param;
  return m;
}
void Put16(std::vector<uint8_t>& m, size_t at, uint32_t v) {
  m[at] = uint8_t(v);
  m[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& m, size_t at, uint32_t v) {
  Put16(m, at, v & 0xFFFF);
  Put16(m, at + 2, v >> 16);
}
}  // namespace

std::vector<uint8_t> ConnectReq(const char* text) {
  std::vector<uint8_t> m = Header(1, 0, 36);
  const size_t n = std::min<size_t>(std::strlen(text), 31);
  std::memcpy(m.data() + 4, text, n);
  return m;
}

std::vector<uint8_t> Format(uint8_t bitCount, uint32_t fourcc, uint16_t width, uint16_t height,
                            uint32_t fps) {
  std::vector<uint8_t> m = Header(3, bitCount, 16);
  Put32(m, 4, fourcc);
  Put16(m, 8, width);
  Put16(m, 10, height);
  Put32(m, 12, fps);
  return m;
}

std::vector<uint8_t> ImageBlock(uint8_t encoding, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                const uint8_t* data, size_t n) {
  std::vector<uint8_t> m = Header(5, encoding, 12 + n);
  Put16(m, 4, x);
  Put16(m, 6, y);
  Put16(m, 8, w);
  Put16(m, 10, h);
  std::memcpy(m.data() + 12, data, n);
  return m;
}

std::vector<uint8_t> FrameEnd(uint16_t value) {
  std::vector<uint8_t> m = Header(6, 0, 6);
  Put16(m, 4, value);
  return m;
}

std::vector<uint8_t> Simple(uint8_t type) { return Header(type, 0, 4); }
}  // namespace wire

ModuleHost::ModuleHost(const LoadedModule& module) : ops_(module.ops()) {
  host_.SetNetwork(&network_);
}

ModuleHost::~ModuleHost() { Destroy(); }

bool ModuleHost::Create(const wchar_t* configPath) {
  instance_ = ops_.Create(&host_, configPath ? configPath : L"");
  // A failed create keeps the process's log registration with this host's log centre, which
  // dies with this object: destroy (also for a null instance) unregisters it.
  if (!instance_) ops_.Destroy(nullptr);
  return instance_ != nullptr;
}

void ModuleHost::Destroy() {
  if (instance_) ops_.Destroy(instance_);
  instance_ = nullptr;
}

int ModuleHost::SetHostFormat(uint32_t fourcc, uint32_t bitCount, uint32_t fps) {
  TessarynVideoFormat f = GetHostFormat();
  f.dwFourCC = fourcc;
  f.dwBitCount = bitCount;
  if (fps) f.dwFrameRate = fps;
  return ops_.SetFormat(instance_, TESSARYN_STREAM_VIDEO, &f, sizeof(f));
}

TessarynVideoFormat ModuleHost::GetHostFormat() {
  TessarynVideoFormat f = {};
  ops_.GetFormat(instance_, TESSARYN_STREAM_VIDEO, &f, sizeof(f));
  return f;
}

void ModuleHost::StartReceiving() {
  ops_.SetCallback(instance_, TESSARYN_STREAM_VIDEO, &FrameCollector::Callback, &frames_);
  ops_.Enable(instance_, TESSARYN_STREAM_VIDEO, 1);
}

uint32_t ModuleHost::listenHandle() const {
  for (const auto& call : network_.Listens())
    if (call.handle && network_.IsListening(call.handle)) return call.handle;
  return 0;
}

uint32_t ModuleHost::ConnectSender() {
  const uint32_t sock = network_.Connect(listenHandle());
  if (!sock) return 0;
  const size_t before = network_.SentBytes(sock).size();
  if (!Send(sock, wire::ConnectReq(AccessText()))) return 0;
  if (!network_.WaitSentBytes(sock, before + 4, 5000)) return 0;
  const std::vector<uint8_t> sent = network_.SentBytes(sock);
  const uint8_t accepted[4] = {4, 0, 2, 0};
  return std::equal(accepted, accepted + 4, sent.begin() + before) ? sock : 0;
}

bool ModuleHost::Send(uint32_t socket, const std::vector<uint8_t>& message) {
  return network_.InjectData(socket, message.data(), static_cast<uint32_t>(message.size()));
}

bool ModuleHost::SendFrame(uint32_t socket, const uint8_t* frame, uint32_t width, uint32_t height,
                           uint32_t bitCount) {
  // The device sees any frame as height rows of width x bitCount / 8 bytes (also a 4:2:0
  // one), so whole-row bands cover every format.
  const uint32_t rowBytes = width * bitCount / 8;
  const uint32_t rowsPerBlock = std::max<uint32_t>(1, 60000 / std::max<uint32_t>(rowBytes, 1));
  for (uint32_t y = 0; y < height; y += rowsPerBlock) {
    const uint32_t h = std::min(rowsPerBlock, height - y);
    const uint8_t* src = frame + size_t(y) * rowBytes;
    if (!Send(socket, wire::ImageBlock(0, 0, uint16_t(y), uint16_t(width), uint16_t(h), src,
                                       size_t(h) * rowBytes)))
      return false;
  }
  return Send(socket, wire::FrameEnd(1));
}

const char* AccessText() {
  static char text[ScreenPlugin::kAccessTextLength + 1];
  ScreenPlugin::ResolveAccessText(text);
  return text;
}

}  // namespace moduletest
