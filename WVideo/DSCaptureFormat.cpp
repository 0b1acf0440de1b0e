// Capture format negotiation: choosing one of the capture pin's capabilities for a requested
// size, the DV decoder route for camcorders, and the negotiations no start path uses.
#include <stdlib.h>
#include <string.h>

#include "WVideo/DSCapture.h"
#include "WVideo/DSCaptureCommon.h"
#include "WVideo/VideoFourcc.h"

namespace WVideo {

namespace {

// The compressions that the first pass of SetValidFormatCapa accepts. Only membership counts; the
// pin's own capability order decides which one is chosen.
const DWORD kYuvFourccs[] = {kFourccYv12, kFourccI420, kFourccIyuv, kFourccYuy2,
                             kFourccYuyv, kFourccUyvy, kFourccNv12};

bool IsYuvFourcc(DWORD c) {
  for (DWORD f : kYuvFourccs)
    if (f == c) return true;
  return false;
}

// | |w x h| - area | without signed overflow; saturates at 0x7FFFFFFF.
long long SizeDistance(LONG width, LONG height, int w, int h) {
  // The product is formed in 64 bits, and a top-down format with a negative height counts by its
  // positive area. 320 x -240 gives 76800, which is 230400 away from a wanted 640 x 480.
  long long have = llabs((long long)width * height);
  long long want = (long long)w * h;
  return llabs(have - want);
}

// The sign of the height only tells the row order, so 640 x -480 matches a request for 640 x 480.
// The wanted size itself must be positive to match.
bool SameSize(const BITMAPINFOHEADER& bih, int w, int h) {
  return llabs((long long)bih.biWidth) == w && llabs((long long)bih.biHeight) == h;
}

// The pin's capability count, when its capability records are the video kind.
bool CapabilityCount(IAMStreamConfig* config, int* count) {
  // GetStreamCaps writes a record of this size into the caller's buffer. Checking it here is what
  // lets CapabilityAt pass a VIDEO_STREAM_CONFIG_CAPS without risk of an overrun.
  int size = 0;
  return SUCCEEDED(config->GetNumberOfCapabilities(count, &size)) && size == (int)sizeof(VIDEO_STREAM_CONFIG_CAPS);
}

// Capability i when it carries a whole video-info header; mt holds the type.
const VIDEOINFOHEADER* CapabilityAt(IAMStreamConfig* config, int i, MediaTypePtr& mt) {
  // Needed only because GetStreamCaps wants a buffer; the contents are not used. The returned
  // header lies inside the media type held by mt, so it is valid only as long as the caller keeps
  // mt.
  VIDEO_STREAM_CONFIG_CAPS caps;
  if (config->GetStreamCaps(i, &mt, (BYTE*)&caps) != S_OK) return nullptr;
  return VideoInfoOf(mt.Get());
}

// Makes capability i the pin's format.
bool UseCapability(IAMStreamConfig* config, int i) {
  // Fetches the type again by index, because the searches keep only the index of the nearest
  // capability and each type is freed at the end of its loop pass.
  MediaTypePtr mt;
  return CapabilityAt(config, i, mt) && SUCCEEDED(config->SetFormat(mt.Get()));
}

// line: a format taking stmid, index, width, height, bit count, compression and frame rate.
void LogCapability(const char* line, int stmid, int i, const VIDEOINFOHEADER* vih) {
  const BITMAPINFOHEADER& bih = vih->bmiHeader;
  WVIDEO_LOG(DSCAP_SOURCE, line, stmid, i, (int)bih.biWidth, (int)bih.biHeight, (int)bih.biBitCount,
             (int)bih.biCompression, FrameRateOf(vih->AvgTimePerFrame));
}

// The capability whose area is nearest the wanted one; the first of equals.
struct NearestSize {
  // Also the limit of what is accepted: an area 268435455 or more away is not taken, and index
  // stays -1 if nothing nearer is offered.
  long long distance = 0x0FFFFFFF;
  int index = -1;
  void Offer(int i, const BITMAPINFOHEADER& bih, int w, int h) {
    // Only the area counts, not the shape. For 640 x 480, 800 x 600 is 172800 away and beats 352 x
    // 288 at 205824, while 480 x 640 would count as a perfect 0.
    long long d = SizeDistance(bih.biWidth, bih.biHeight, w, h);
    if (d < distance) {
      distance = d;
      index = i;
    }
  }
};

// Together with the flag below it caches the decoder probe for the whole process, so a decoder
// installed later is not noticed until the process restarts.
bool s_mjpegChecked = false;
bool s_mjpegAvailable = false;

}  // namespace

// Tries the pin's capabilities first and the DV route only if the caller allows it. Neither uses
// the frame rate passed on to it. Because the nearest size may have been chosen, callers should
// take the real size from out and not assume the one they asked for.
int CVideoCaptureWin::SetVideoFormat(int width, int height, int frameRate, VIDEOINFOHEADER* out,
                                     int dvAllowed) {
  ComRef<IAMStreamConfig> config;
  if (FindInterface(IID_IAMStreamConfig, (void**)&config, L"IID_IAMStreamConfig") != 0 || !config)
    return 0;
  if (SetValidFormatCapa(width, height, frameRate, config.Get()) != 1) {
    if (!dvAllowed) return 0;
    if (!SetDVFormat(width, height, frameRate)) return 0;
  }
  if (out) {
    // Cleared first, so an unreadable format leaves zeros while the method still returns 1. Only
    // the fixed header is copied, not a palette or colour masks that may follow it in the format
    // block.
    memset(out, 0, sizeof(*out));
    MediaTypePtr mt;
    if (SUCCEEDED(config->GetFormat(&mt)) && mt.Get()) {
      const VIDEOINFOHEADER* vih = VideoInfoOf(mt.Get());
      if (vih) *out = *vih;
    }
  }
  return 1;
}

// Makes up to three attempts, each less strict: the exact size in a listed YUV format, the exact
// size in whatever compression, then the nearest area. The log counts them as first, third and
// fourth, with second marking the end of the first search.
int CVideoCaptureWin::SetValidFormatCapa(int w, int h, int, IAMStreamConfig* config) {
  if (!config) return 0;
  int count = 0;
  if (!CapabilityCount(config, &count)) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetValidFormatCapa stmid[%d] GetNumberOfCapabilities failed!\n",
               m_stmid);
    return 0;
  }
  WVIDEO_LOG(DSCAP_SOURCE, "INF:CVideoCaptureWin::SetValidFormatCapa stmid[%d] GetNumberOfCapabilities %d!\n",
             m_stmid, count);
  NearestSize nearest;
  for (int i = 0; i < count; ++i) {
    MediaTypePtr mt;
    const VIDEOINFOHEADER* vih = CapabilityAt(config, i, mt);
    if (!vih) continue;
    const BITMAPINFOHEADER& bih = vih->bmiHeader;
    LogCapability(
        "INF:CVideoCaptureWin::SetValidFormatCapa stmid[%d] idx[%d] w[%d] h[%d] bitc[%d] cmp[%d] fr[%d].\n", m_stmid,
        i, vih);
    // A refusal by SetFormat does not end the search. The capability is then offered as the
    // nearest with a distance of 0, and a later one that matches may still be accepted.
    if (SameSize(bih, w, h) && IsYuvFourcc(bih.biCompression) &&
        SUCCEEDED(config->SetFormat(mt.Get()))) {
      WVIDEO_LOG(DSCAP_SOURCE,
                 "INF:CVideoCaptureWin::SetValidFormatCapa stmid[%d] First setting format success, idx[%d]!\n",
                 m_stmid, i);
      return 1;
    }
    nearest.Offer(i, bih, w, h);
  }
  WVIDEO_LOG(DSCAP_SOURCE, "WAR:CVideoCaptureWin::SetValidFormatCapa stmid[%d] Second setting format failed!\n",
             m_stmid);
  for (int i = 0; i < count; ++i) {
    MediaTypePtr mt;
    const VIDEOINFOHEADER* vih = CapabilityAt(config, i, mt);
    // The compression is no longer tested here, so a compressed or RGB capability of the right
    // size is preferred to a YUV one of another size.
    if (!vih || !SameSize(vih->bmiHeader, w, h)) continue;
    if (SUCCEEDED(config->SetFormat(mt.Get()))) {
      WVIDEO_LOG(DSCAP_SOURCE,
                 "INF:CVideoCaptureWin::SetValidFormatCapa stmid[%d] Third setting format success, idx[%d]!\n",
                 m_stmid, i);
      return 1;
    }
  }
  WVIDEO_LOG(DSCAP_SOURCE, "WAR:CVideoCaptureWin::SetValidFormatCapa stmid[%d] Third setting format failed!\n",
             m_stmid);
  // Only one candidate is tried at this stage. If the pin refuses it, the next nearest is not
  // looked for.
  if (nearest.index >= 0 && UseCapability(config, nearest.index)) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "INF:CVideoCaptureWin::SetValidFormatCapa stmid[%d] Fourth setting format success, idx[%d]!\n",
               m_stmid, nearest.index);
    return 1;
  }
  WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetValidFormatCapa stmid[%d] Fourth setting format failed!\n",
             m_stmid);
  return 0;
}

// Both sides must reach a threshold, so 640 x 400 fails the first test and becomes half size. The
// smallest size is tested before the quarter default: 176 x 100 gives DC, 300 x 200 gives quarter.
int CVideoCaptureWin::GetDVResolution(int w, int h) {
  if (w >= 640 && h >= 480) return DVRESOLUTION_FULL;
  if (w >= 320 && h >= 240) return DVRESOLUTION_HALF;
  if (w < 176 || h < 144) return DVRESOLUTION_DC;
  return DVRESOLUTION_QUARTER;
}

// Asks the output pins which media types they offer and answers 1 at the first DV one. The subtype
// is compared in both spellings because the letters' case is part of a FOURCC's value.
int CVideoCaptureWin::IsDVCapture(IBaseFilter* filter) {
  if (!filter) return 0;
  // "DVSD" as a FOURCC subtype, upper case.
  static const GUID kDvsdUpper = {0x44535644, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  ComRef<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return 0;
  for (;;) {
    ComRef<IPin> pin;
    if (pins->Next(1, &pin, nullptr) != S_OK || !pin) return 0;
    PIN_DIRECTION dir;
    if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
    ComRef<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)) || !types) return 0;
    for (;;) {
      MediaTypePtr mt;
      if (types->Next(1, &mt, nullptr) != S_OK || !mt.Get()) break;
      if (mt->subtype == MEDIASUBTYPE_dvsd || mt->subtype == kDvsdUpper) return 1;
    }
  }
}

// Puts a DV decoder into the graph, sets its decoding size to the step that suits w and h, and
// joins it to the capture filter. The picture therefore has one of the decoder's four sizes and
// not the exact size requested.
int CVideoCaptureWin::SetDVFormat(int w, int h, int) {
  if (!IsDVCapture(m_capFilter)) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetDVFormat stmid[%d] Is Not A DV Capture!\n", m_stmid);
    return 0;
  }
  ComRef<IBaseFilter> decoder;
  HRESULT hr = CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                (void**)&decoder);
  if (FAILED(hr) || !decoder) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetDVFormat stmid[%d] Create pDVDecode Filter error !\n",
               m_stmid);
    return 0;
  }
  if (!m_graph || FAILED(m_graph->AddFilter(decoder.Get(), L"DV Video Decode"))) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetDVFormat stmid[%d] Add pDVDecode Filter error !\n",
               m_stmid);
    return 0;
  }
  ComRef<IIPDVDec> dv;
  if (FAILED(decoder->QueryInterface(IID_IIPDVDec, (void**)&dv)) || !dv) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetDVFormat stmid[%d] Not Find IPDVDec Interface\n", m_stmid);
    return 0;
  }
  if (FAILED(dv->put_IPDisplay(GetDVResolution(w, h)))) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetDVFormat stmid[%d] Set DV Size Error \n", m_stmid);
    return 0;
  }
  ComRef<IPin> capOut(GetPin(m_capFilter, PINDIR_OUTPUT, 1));
  ComRef<IPin> decIn(GetPin(decoder.Get(), PINDIR_INPUT, 1));
  // No media type is given, which leaves the two pins to agree on one themselves.
  if (capOut && decIn && SUCCEEDED(capOut->Connect(decIn.Get(), nullptr))) return 1;
  WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetDVFormat stmid[%d] connect pCap->DVDecode error !\n",
             m_stmid);
  return 0;
}

// Does not consult the capabilities: it takes the pin's current media type, overwrites its header
// with the wanted size, and offers a fixed list of pixel formats until the pin accepts one.
int CVideoCaptureWin::SetValidFormatForce(int w, int h, int rate, IAMStreamConfig* config) {
  if (!config) return 0;
  MediaTypePtr mt;
  if (config->GetFormat(&mt) != S_OK || !mt.Get()) {
    WVIDEO_LOG(DSCAP_SOURCE, "ER:CVideoCaptureWin::SetValidFormatForce stmid[%d] pSC GetFormat failed!\n",
               m_stmid);
    return 0;
  }
  // The block is rewritten as a whole header, so it must be at least that large.
  if (mt->formattype != FORMAT_VideoInfo || !mt->pbFormat || mt->cbFormat < sizeof(VIDEOINFOHEADER))
    return 0;
  // The interval divides by the rate: a rate of 0 or below leaves the device's interval.
  VIDEOINFOHEADER* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
  // Counted in units of 100 ns, so 30 frames a second gives 333333 and 25 gives 400000. It has to
  // be worked out before the memset below, which wipes the device's own interval.
  REFERENCE_TIME interval = rate > 0 ? 10000000 / rate : vih->AvgTimePerFrame;
  memset(vih, 0, sizeof(*vih));
  vih->AvgTimePerFrame = interval;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = w;
  vih->bmiHeader.biHeight = h;
  vih->bmiHeader.biPlanes = 1;
  // One pixel format to offer. A compression of 0 means plain RGB, where the bit count alone tells
  // the 24-bit from the 32-bit form.
  struct Attempt {
    DWORD compression;
    WORD bits;
    bool planar;
    const char* line;
  };
  static const Attempt attempts[] = {
      {kFourccI420, 12, true, "ERR:CVideoCaptureWin::SetValidFormatForce stmid[%d] Set FOURCC_I420!\n"},
      {kFourccYv12, 12, true, "ERR:CVideoCaptureWin::SetValidFormatForce stmid[%d] Set FOURCC_YV12!\n"},
      {kFourccYuy2, 16, false, "ERR:CVideoCaptureWin::SetValidFormatForce stmid[%d] Set FOURCC_YUY2!\n"},
      {kFourccUyvy, 16, false, "ERR:CVideoCaptureWin::SetValidFormatForce stmid[%d] Set FOURCC_UYVY!\n"},
      {0, 24, false, "ERR:CVideoCaptureWin::SetValidFormatForce stmid[%d] Set RGB24!\n"},
      {0, 32, false, "ERR:CVideoCaptureWin::SetValidFormatForce stmid[%d] Set RGB32!\n"},
  };
  HRESULT hr = E_FAIL;
  // The guard catches only C++ exceptions of this module's own runtime: thrown by our code
  // or by a filter built with the same runtime. A processor fault (access violation), and an
  // exception thrown by a device's filter built with another runtime, arrive as structured
  // exceptions and are not caught by it.
  try {
    for (const Attempt& a : attempts) {
      // Planar formats are offered only below a width of 640. A request for 320 x 240 starts with
      // I420, one for 640 x 480 starts with YUY2.
      if (a.planar && w >= 640) continue;
      vih->bmiHeader.biCompression = a.compression;
      vih->bmiHeader.biBitCount = a.bits;
      // The bytes in one frame: 320 x 240 at 12 bits gives 115200, 640 x 480 at 16 bits gives
      // 614400. A negative height or a result beyond 31 bits is stored as 0 on the next line.
      long long bytes = (long long)w * h * a.bits / 8;
      vih->bmiHeader.biSizeImage = bytes > 0 && bytes <= 0x7FFFFFFF ? (DWORD)bytes : 0;
      hr = config->SetFormat(mt.Get());
      WVIDEO_LOG(DSCAP_SOURCE, a.line, m_stmid);
      if (SUCCEEDED(hr)) break;
    }
  } catch (...) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::SetValidFormatForce stmid[%d] Occured exception when setting format!\n",
               m_stmid);
    return 0;
  }
  if (SUCCEEDED(hr)) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetValidFormatForce stmid[%d] set video format succeed!\n",
               m_stmid);
    // The loop stops at any success code, but only S_OK is reported as 1. A qualified success such
    // as S_FALSE ends the attempts and returns 0.
    return hr == S_OK ? 1 : 0;
  }
  WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetValidFormatForce stmid[%d] set video format failed!\n",
             m_stmid);
  return 0;
}

// Finds out by creating the decoder once and releasing it again. The first answer is kept whether
// yes or no, so the first call must come from a thread where COM is already initialised.
int CVideoCaptureWin::IsMjpegDecoderAvailable() {
  if (!s_mjpegChecked) {
    IBaseFilter* decoder = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_MjpegDec, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                   (void**)&decoder)) && decoder)
      s_mjpegAvailable = true;
    if (decoder) decoder->Release();
    s_mjpegChecked = true;
  }
  return s_mjpegAvailable ? 1 : 0;
}

// The counterpart of SetValidFormatCapa for cameras that deliver MJPG: first the exact size, then
// the nearest area. It gives up at once when no decoder is installed, since the compressed frames
// could not be turned into pictures.
int CVideoCaptureWin::SetValidFormatMjpgCapa(int w, int h, int, IAMStreamConfig* config) {
  if (!config || !IsMjpegDecoderAvailable()) return 0;
  int count = 0;
  if (!CapabilityCount(config, &count)) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::SetValidFormatMjpgCapa stmid[%d] GetNumberOfCapabilities failed!\n", m_stmid);
    return 0;
  }
  WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetValidFormatMjpgCapa stmid[%d] GetNumberOfCapabilities %d!\n",
             m_stmid, count);
  NearestSize nearest;
  for (int i = 0; i < count; ++i) {
    MediaTypePtr mt;
    const VIDEOINFOHEADER* vih = CapabilityAt(config, i, mt);
    if (!vih) continue;
    const BITMAPINFOHEADER& bih = vih->bmiHeader;
    LogCapability(
        "INF:CVideoCaptureWin::SetValidFormatMjpgCapa stmid[%d] idx[%d] w[%d] h[%d] bitc[%d] cmp[%d] fr[%d].\n", m_stmid,
        i, vih);
    // Placed ahead of Offer so that nearest can hold only MJPG capabilities. The fallback can thus
    // change the size but not the compression.
    if (bih.biCompression != kFourccMjpg) continue;
    if (SameSize(bih, w, h) && SUCCEEDED(config->SetFormat(mt.Get()))) {
      WVIDEO_LOG(DSCAP_SOURCE,
                 "ERR:CVideoCaptureWin::SetValidFormatMjpgCapa stmid[%d] First setting format success, idx[%d]!\n",
                 m_stmid, i);
      return 1;
    }
    nearest.Offer(i, bih, w, h);
  }
  // Either the pin has no MJPG capability or none is near enough, so there is nothing left to set.
  if (nearest.index < 0) return 0;
  WVIDEO_LOG(DSCAP_SOURCE, "WAR:CVideoCaptureWin::SetValidFormatMjpgCapa stmid[%d] Second setting format failed!\n",
             m_stmid);
  if (UseCapability(config, nearest.index)) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "INF:CVideoCaptureWin::SetValidFormatMjpgCapa stmid[%d] Third setting format success, idx[%d]!\n",
               m_stmid, nearest.index);
    return 1;
  }
  WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetValidFormatMjpgCapa stmid[%d] Third setting format failed!\n",
             m_stmid);
  return 0;
}

// Wires a graph by hand: one capture output goes to an AVI decoder, another through an overlay
// mixer to a null renderer. It returns 1 only when all three connections are made; a failed one
// undoes those before it.
int CVideoCaptureWin::SetNewWDMDriverForamt(int enable) {
  if (!enable || !m_graph) return 0;
  ComRef<IBaseFilter> avi, mixer, render;
  if (FAILED(CoCreateInstance(CLSID_AVIDec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&avi)) ||
      !avi) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::SetNewWDMDriverForamt stmid[%d] Create pAVIDecode Filter error !\n", m_stmid);
    return 0;
  }
  if (FAILED(m_graph->AddFilter(avi.Get(), L"AVI Video Decode"))) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::SetNewWDMDriverForamt stmid[%d] Add pAVIDecode Filter error !\n", m_stmid);
    return 0;
  }
  // Output pins tried so far, disconnected again (last first) when a later step fails.
  IPin* tried[3] = {};
  // Counts the slots used in tried. The array has room for exactly the three connect calls below,
  // so a fourth needs a larger array.
  int triedCount = 0;
  auto connect = [&](IPin* out, IPin* in) {
    if (out) {
      // The pin is recorded before the attempt and needs a reference of its own, because the
      // ComRef in the calling block is gone by the time later steps run. Either fail or done gives
      // it back, so each exit after a connect must go through one of them.
      out->AddRef();
      tried[triedCount++] = out;
    }
    return out && in && SUCCEEDED(out->Connect(in, nullptr));
  };
  auto fail = [&](const char* line) {
    WVIDEO_LOG(DSCAP_SOURCE, line, m_stmid);
    // Both ends go, through the graph: an output pin's own Disconnect leaves its peer
    // believing it is still connected.
    for (int i = triedCount - 1; i >= 0; --i) {
      ComRef<IPin> peer;
      // The peer has to be asked for first, since a disconnected pin no longer knows it. A pin
      // whose attempt failed has no peer, and only its own end is passed to the graph.
      if (SUCCEEDED(tried[i]->ConnectedTo(&peer)) && peer) m_graph->Disconnect(peer.Get());
      m_graph->Disconnect(tried[i]);
      tried[i]->Release();
    }
    return 0;
  };
  // Gives up the extra references only; the connections stay in place.
  auto done = [&]() {
    for (int i = 0; i < triedCount; ++i) tried[i]->Release();
    return 1;
  };
  {
    ComRef<IPin> out(GetPin(m_capFilter, PINDIR_OUTPUT, 1));
    ComRef<IPin> in(GetPin(avi.Get(), PINDIR_INPUT, 1));
    if (!connect(out.Get(), in.Get()))
      return fail("ERR:CVideoCaptureWin::SetNewWDMDriverForamt stmid[%d] connect pCap->AVI Decode error !\n");
  }
  if (FAILED(CoCreateInstance(CLSID_OverlayMixer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              (void**)&mixer)) || !mixer) {
    // A mixer that cannot be created is logged without returning, and the reference is left empty
    // for the steps that follow.
    mixer.Reset();
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetNewWDMDriverForamt stmid[%d] Create OverlayMix Filter Error\n",
               m_stmid);
  } else {
    m_graph->AddFilter(mixer.Get(), L"Overlay Mix");
  }
  // The null renderer discards every sample it receives, so this branch shows no picture despite
  // the name it is given in the graph.
  if (FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_ALL, IID_IBaseFilter, (void**)&render)) ||
      !render) {
    render.Reset();
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetNewWDMDriverForamt stmid[%d] Create videoRender Error\n",
               m_stmid);
  } else {
    m_graph->AddFilter(render.Get(), L"Video Render");
  }
  {
    ComRef<IPin> out(GetPin(m_capFilter, PINDIR_OUTPUT, 2));
    ComRef<IPin> in(GetPin(mixer.Get(), PINDIR_INPUT, 1));
    if (!connect(out.Get(), in.Get()))
      return fail("ERR:CVideoCaptureWin::SetNewWDMDriverForamt stmid[%d] Connect overlay mix error\n");
  }
  {
    ComRef<IPin> out(GetPin(mixer.Get(), PINDIR_OUTPUT, 1));
    ComRef<IPin> in(GetPin(render.Get(), PINDIR_INPUT, 1));
    if (!connect(out.Get(), in.Get()))
      return fail("ERR:CVideoCaptureWin::SetNewWDMDriverForamt stmid[%d] Connect Render Error\n");
  }
  return done();
}

}  // namespace WVideo
