#include "hostapp/FrameRecorder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "libyuv.h"

namespace HostApp {
namespace {

constexpr uint32_t kI420 = 0x30323449;
constexpr uint32_t kYV12 = 0x32315659;
constexpr uint32_t kYUY2 = 0x32595559;
constexpr uint32_t kUYVY = 0x59565955;

struct Locked {
  CRITICAL_SECTION* cs;
  explicit Locked(CRITICAL_SECTION* c) : cs(c) { EnterCriticalSection(cs); }
  ~Locked() { LeaveCriticalSection(cs); }
};

// A 4:2:0 frame as the module lays it out (the conversion engine's layout with luma stride W,
// and a sender's own frames passed through): W x H luma, the first chroma plane at W*H and the
// second floor(W*H/4) further on, each floor(W/2) x floor(H/2) with stride floor(W/2); I420
// holds U first, YV12 V first. Readers of 4:2:0 expect ceil(W/2) x ceil(H/2) chroma.
struct Planes420 {
  uint32_t width;
  uint32_t height;
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  uint32_t chromaWidth;  // also the stride
  uint32_t chromaRows;
  uint32_t fullWidth;    // ceil(W/2), ceil(H/2)
  uint32_t fullRows;
};

// False when the planes do not lie within the frame's size bytes.
bool FindPlanes420(const TessarynVideoFormat& f, const uint8_t* data, uint32_t size,
                   Planes420* p) {
  if (f.dwFourCC != kI420 && f.dwFourCC != kYV12) return false;
  const uint64_t w = f.dwWidth, h = f.dwHeight;
  const uint64_t luma = w * h;  // both below 2^32: no overflow
  if (w == 0 || h == 0 || luma > size) return false;
  // From here every figure is below 2 * 2^32.
  const uint64_t cw = w / 2, ch = h / 2;
  const uint64_t second = luma + luma / 4;
  if (second + cw * ch > size) return false;
  const uint8_t* first = data + luma;
  p->width = f.dwWidth;
  p->height = f.dwHeight;
  p->y = data;
  p->u = f.dwFourCC == kI420 ? first : data + second;
  p->v = f.dwFourCC == kI420 ? data + second : first;
  p->chromaWidth = static_cast<uint32_t>(cw);
  p->chromaRows = static_cast<uint32_t>(ch);
  p->fullWidth = static_cast<uint32_t>((w + 1) / 2);
  p->fullRows = static_cast<uint32_t>((h + 1) / 2);
  return true;
}

// Bytes per pixel of a packed layout: YUY2 and UYVY take 2, plain RGB 3 or 4 by its bit
// count; 0 for a layout this file does not know.
uint32_t PackedPixelBytes(const TessarynVideoFormat& f) {
  if (f.dwFourCC == kYUY2 || f.dwFourCC == kUYVY) return 2;
  if (f.dwFourCC == 0 && (f.dwBitCount == 24 || f.dwBitCount == 32)) return f.dwBitCount / 8;
  return 0;
}

// Whether size bytes hold every row the format's layout takes: the 4:2:0 planes, or H packed
// rows of W pixels (for 4:2:0 the planes found go to *planes). The bit count is the format's
// word, not the frame's: a 4x2 YUY2 frame whose bit count says 8 still takes 16 bytes. A
// layout this file does not know holds any size.
bool HoldsItsRows(const TessarynVideoFormat& f, const uint8_t* data, uint32_t size, Planes420* planes) {
  if (f.dwFourCC == kI420 || f.dwFourCC == kYV12) return FindPlanes420(f, data, size, planes);
  const uint32_t bytes = PackedPixelBytes(f);
  if (bytes == 0) return true;
  const uint64_t row = uint64_t(f.dwWidth) * bytes;  // below 2^35
  return row > 0 && f.dwHeight > 0 && f.dwHeight <= size / row;
}

// Row `row` of a chroma plane widened to the full chroma width: the missing last column or
// row repeats its neighbour. A plane with no samples at all (a side of 1) has no neighbour to
// repeat and gives neutral chroma.
void FullChromaRow(const Planes420& p, const uint8_t* plane, uint32_t row, uint8_t* out) {
  if (p.chromaWidth == 0 || p.chromaRows == 0) {
    memset(out, 128, p.fullWidth);
    return;
  }
  const uint8_t* src = plane + size_t(row < p.chromaRows ? row : p.chromaRows - 1) * p.chromaWidth;
  memcpy(out, src, p.chromaWidth);
  if (p.fullWidth > p.chromaWidth) out[p.chromaWidth] = src[p.chromaWidth - 1];
}

// A chroma plane as a full one: the plane itself when it is already whole, else widened
// into *storage.
const uint8_t* FullChromaPlane(const Planes420& p, const uint8_t* plane,
                               std::vector<uint8_t>* storage) {
  if (p.chromaWidth == p.fullWidth && p.chromaRows == p.fullRows) return plane;
  storage->resize(size_t(p.fullWidth) * p.fullRows);
  for (uint32_t row = 0; row < p.fullRows; ++row)
    FullChromaRow(p, plane, row, storage->data() + size_t(row) * p.fullWidth);
  return storage->data();
}

bool WriteAll(FILE* file, const void* data, size_t size) {
  return fwrite(data, 1, size, file) == size;
}

// One YUV4MPEG2 frame: Y, then U, then V, each chroma plane whole. A whole plane goes out as
// it is, so an even-size frame is written byte for byte as the module delivered it. False
// when a write fails.
bool WriteY4mFrame(FILE* file, const Planes420& p) {
  if (!WriteAll(file, "FRAME\n", 6) || !WriteAll(file, p.y, size_t(p.width) * p.height))
    return false;
  std::vector<uint8_t> row(p.fullWidth);
  for (const uint8_t* plane : {p.u, p.v}) {
    if (p.chromaWidth == p.fullWidth && p.chromaRows == p.fullRows) {
      if (!WriteAll(file, plane, size_t(p.chromaWidth) * p.chromaRows)) return false;
      continue;
    }
    for (uint32_t r = 0; r < p.fullRows; ++r) {
      FullChromaRow(p, plane, r, row.data());
      if (!WriteAll(file, row.data(), row.size())) return false;
    }
  }
  return true;
}

// A system error code in words, for a user: the common ones said plainly, the rest by number.
std::string ErrorText(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "its folder does not exist";
    case ERROR_ACCESS_DENIED:
      return "access is denied";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
      return "it is not a usable file name";
    case ERROR_SHARING_VIOLATION:
      return "another program holds it open";
    case ERROR_WRITE_PROTECT:
      return "the disk is write-protected";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "the disk is full";
    default:
      return "error " + std::to_string(code);
  }
}

// Why the C library's last file call failed: the system's code it keeps, else its own.
std::string CrtErrorText() {
  if (_doserrno != 0) return ErrorText(static_cast<DWORD>(_doserrno));
  if (errno != 0) return strerror(errno);
  return "a write failed";
}

void Narrow(const std::wstring& text, std::string* out) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  out->assign(n > 0 ? n : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &(*out)[0], n,
                        nullptr, nullptr);
}

}  // namespace

FrameRecorder::FrameRecorder(const std::wstring& out, uint32_t limit) : out_(out), limit_(limit) {
  InitializeCriticalSection(&lock_);
}

FrameRecorder::~FrameRecorder() {
  Finish();
  DeleteCriticalSection(&lock_);
}

void FrameRecorder::Finish() {
  Locked lock(&lock_);
  CloseFile();
  out_.clear();
}

bool FrameRecorder::CanWrite(const std::wstring& path, std::string* why) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *why = "it is a folder";
    return false;
  }
  // An existing file is opened for writing and left as it was; a new one is made and goes
  // again when its handle closes.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND)
    h = CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why = ErrorText(GetLastError());
    return false;
  }
  CloseHandle(h);
  return true;
}

FrameRecorder::Rate FrameRecorder::MeasuredRate(uint32_t frames, uint32_t spanMs, uint32_t fallback) {
  if (frames < 2 || spanMs == 0) return {fallback ? fallback : 1, 1};
  // In thousandths of a frame per second, at least 1, at most what the header can carry.
  uint64_t milli = ((uint64_t(frames) - 1) * 1000000 + spanMs / 2) / spanMs;
  if (milli == 0) milli = 1;
  if (milli > std::numeric_limits<uint32_t>::max()) milli = std::numeric_limits<uint32_t>::max();
  // Delivery times are whole milliseconds with scheduling jitter: a rate within 1% of a whole
  // number is that number.
  const uint64_t whole = (milli + 500) / 1000;
  const uint64_t off = milli > whole * 1000 ? milli - whole * 1000 : whole * 1000 - milli;
  if (whole > 0 && off * 100 <= whole * 1000) return {static_cast<uint32_t>(whole), 1};
  uint32_t a = static_cast<uint32_t>(milli), b = 1000;
  while (b) {
    const uint32_t t = a % b;
    a = b;
    b = t;
  }
  return {static_cast<uint32_t>(milli / a), 1000 / a};
}

std::string FrameRecorder::Y4mHeader(uint32_t width, uint32_t height, Rate rate) {
  char text[kY4mHeaderBytes];
  const int n = snprintf(text, sizeof text, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C420jpeg XPAD=", width,
                         height, rate.num, rate.den);
  // The widest numbers take 73 bytes; an X parameter (readers skip it) fills up to the line end.
  static_assert(kY4mHeaderBytes >= 75, "room for the widest header");
  std::string header(text, static_cast<size_t>(n));
  header.resize(kY4mHeaderBytes - 1, '.');
  header.push_back('\n');
  return header;
}

void FrameRecorder::CloseFile() {
  if (!file_) return;
  _doserrno = 0;
  errno = 0;
  bool ok = true;
  if (y4m_) {
    const std::string header = Y4mHeader(
        fileFormat_.dwWidth, fileFormat_.dwHeight,
        MeasuredRate(fileFrames_, lastStamp_ - firstStamp_, fileFormat_.dwFrameRate));
    ok = fseek(file_, 0, SEEK_SET) == 0 && WriteAll(file_, header.data(), header.size());
  }
  // What is still buffered is written here: only now is the file known to be whole.
  ok = fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok) {
    const std::string why = CrtErrorText();
    fwprintf(stderr, L"tessaryn-host: cannot write %ls: %hs\n", filePath_.c_str(), why.c_str());
    --stats_.files;
    ++stats_.failedFiles;
  }
}

void FrameRecorder::FileFailed(const char* why) {
  fwprintf(stderr, L"tessaryn-host: cannot write %ls: %hs\n", filePath_.c_str(), why);
  fclose(file_);
  file_ = nullptr;
  --stats_.files;
  ++stats_.failedFiles;
}

std::wstring FrameRecorder::OutputPath(const std::wstring& out, uint32_t n) {
  if (n <= 1) return out;
  const size_t slash = out.find_last_of(L"\\/");
  size_t dot = out.find_last_of(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) ||
      dot == (slash == std::wstring::npos ? 0 : slash + 1))
    dot = out.size();
  return out.substr(0, dot) + L"-" + std::to_wstring(n) + out.substr(dot);
}

void FrameRecorder::OpenNext(const TessarynVideoFormat& format) {
  CloseFile();
  fileFormat_ = format;
  fileFrames_ = 0;
  filePath_ = OutputPath(out_, ++begun_);
  _doserrno = 0;
  errno = 0;
  file_ = _wfopen(filePath_.c_str(), L"wb");
  if (!file_) {
    const std::string why = CrtErrorText();
    fwprintf(stderr, L"tessaryn-host: cannot write %ls: %hs\n", filePath_.c_str(), why.c_str());
    ++stats_.failedFiles;
    return;
  }
  ++stats_.files;
  y4m_ = format.dwFourCC == kI420;
  if (y4m_) {
    const std::string header =
        Y4mHeader(format.dwWidth, format.dwHeight, MeasuredRate(0, 0, format.dwFrameRate));
    if (!WriteAll(file_, header.data(), header.size())) FileFailed(CrtErrorText().c_str());
  }
}

void FrameRecorder::OnFrame(const TessarynFrame* frame) {
  Locked lock(&lock_);
  if (limit_ && stats_.frames >= limit_) return;
  Planes420 planes = {};
  if (!frame || !frame->pFormat || !frame->pData ||
      frame->dwDataSize != frame->pFormat->dwImageSize ||
      !HoldsItsRows(*frame->pFormat, frame->pData, frame->dwDataSize, &planes)) {
    ++stats_.badFrames;
    return;
  }
  const TessarynVideoFormat& format = *frame->pFormat;
  const bool sizeChanged = stats_.frames == 0 || format.dwWidth != lastFormat_.dwWidth ||
                           format.dwHeight != lastFormat_.dwHeight ||
                           format.dwFourCC != lastFormat_.dwFourCC;
  ++stats_.frames;
  stats_.width = format.dwWidth;
  stats_.height = format.dwHeight;
  if (!out_.empty()) {
    if (sizeChanged) OpenNext(format);
    if (file_) {
      _doserrno = 0;
      errno = 0;
      const bool written = y4m_ ? WriteY4mFrame(file_, planes)
                                : WriteAll(file_, frame->pData, frame->dwDataSize);
      // A file that lost a frame is given up: the frames of this size go nowhere.
      if (!written) FileFailed(CrtErrorText().c_str());
      if (fileFrames_++ == 0) firstStamp_ = frame->dwTimeStamp;
      lastStamp_ = frame->dwTimeStamp;
    }
  }
  lastFormat_ = format;
  last_.assign(frame->pData, frame->pData + frame->dwDataSize);
}

FrameStats FrameRecorder::Stats() {
  Locked lock(&lock_);
  return stats_;
}

bool FrameRecorder::ToBgra(const TessarynVideoFormat& f, const uint8_t* data, uint32_t size,
                           std::vector<uint8_t>* bgra) {
  const int w = static_cast<int>(f.dwWidth), h = static_cast<int>(f.dwHeight);
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
  Planes420 planes;
  if (!HoldsItsRows(f, data, size, &planes)) return false;
  const uint64_t pixels = uint64_t(w) * uint64_t(h);
  bgra->assign(static_cast<size_t>(pixels * 4), 0);
  uint8_t* dst = bgra->data();
  const int dstStride = w * 4;
  switch (f.dwFourCC) {
    case kI420:
    case kYV12: {
      // libyuv reads whole chroma planes: an odd side's are widened first.
      const Planes420& p = planes;
      std::vector<uint8_t> uFull, vFull;
      const uint8_t* u = FullChromaPlane(p, p.u, &uFull);
      const uint8_t* v = FullChromaPlane(p, p.v, &vFull);
      const int cs = static_cast<int>(p.fullWidth);
      return libyuv::I420ToARGB(p.y, w, u, cs, v, cs, dst, dstStride, w, h) == 0;
    }
    case kYUY2:
    case kUYVY: {
      // libyuv reads a whole pair for an odd width's last pixel, two bytes past its row (past
      // the frame on the last row): such rows go through a copy whose pair is completed with
      // its neighbour's V (neutral when the row has no other pair).
      const bool yuy2 = f.dwFourCC == kYUY2;
      const auto convert = yuy2 ? libyuv::YUY2ToARGB : libyuv::UYVYToARGB;
      const size_t row = size_t(w) * 2;
      if (w % 2 == 0) return convert(data, static_cast<int>(row), dst, dstStride, w, h) == 0;
      std::vector<uint8_t> padded(row + 2);
      // Within a pair: YUY2 is Y0 U Y1 V, UYVY is U Y0 V Y1. The last pair has its first two.
      const size_t y0 = yuy2 ? 0 : 1, y1 = yuy2 ? 2 : 3, vAt = yuy2 ? 3 : 2;
      const size_t last = row - 2;
      for (int y = 0; y < h; ++y) {
        const uint8_t* src = data + size_t(y) * row;
        std::memcpy(padded.data(), src, row);
        padded[last + y1] = padded[last + y0];
        padded[last + vAt] = w > 1 ? src[last - 4 + vAt] : 128;
        if (convert(padded.data(), static_cast<int>(padded.size()), dst + size_t(y) * dstStride,
                    dstStride, w, 1) != 0)
          return false;
      }
      return true;
    }
    case 0: {
      // Plain RGB is bottom-up.
      const int bytes = static_cast<int>(PackedPixelBytes(f));
      if (bytes == 0) return false;
      for (int row = 0; row < h; ++row) {
        const uint8_t* s = data + size_t(h - 1 - row) * w * bytes;
        uint8_t* d = dst + size_t(row) * dstStride;
        for (int x = 0; x < w; ++x, s += bytes, d += 4) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          d[3] = 255;
        }
      }
      return true;
    }
    default:
      return false;
  }
}

bool FrameRecorder::WriteSnapshot(const std::wstring& path, std::string* why) {
  std::vector<uint8_t> bgra;
  TessarynVideoFormat format;
  {
    Locked lock(&lock_);
    if (last_.empty()) {
      *why = "no frame was recorded";
      return false;
    }
    format = lastFormat_;
    if (!ToBgra(format, last_.data(), static_cast<uint32_t>(last_.size()), &bgra)) {
      *why = "the last frame's format cannot be read";
      return false;
    }
  }
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof(info);
  info.biWidth = static_cast<LONG>(format.dwWidth);
  info.biHeight = -static_cast<LONG>(format.dwHeight);  // top-down rows
  info.biPlanes = 1;
  info.biBitCount = 32;
  info.biCompression = BI_RGB;
  info.biSizeImage = static_cast<DWORD>(bgra.size());
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::string name;
  Narrow(path, &name);
  _doserrno = 0;
  errno = 0;
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) {
    *why = "cannot write " + name + ": " + CrtErrorText();
    return false;
  }
  bool ok = WriteAll(f, &file, sizeof(file)) && WriteAll(f, &info, sizeof(info)) &&
            WriteAll(f, bgra.data(), bgra.size());
  ok = fclose(f) == 0 && ok;
  if (!ok) *why = "cannot write " + name + ": " + CrtErrorText();
  return ok;
}

}  // namespace HostApp
