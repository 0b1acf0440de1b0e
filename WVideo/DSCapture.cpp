#include "WVideo/DSCapture.h"

#include <dvdmedia.h>
#include <string.h>

#include "WVideo/Crossbar.h"
#include "WVideo/DSCaptureCommon.h"
#include "WVideo/VideoFourcc.h"
#include "imagefilter/TImage.h"

namespace WVideo {

CVideoCaptureWin::CVideoCaptureWin(int stmid) : m_stmid(stmid) {}

CVideoCaptureWin::~CVideoCaptureWin() {
  if (m_graph || m_builder) StopCapture();
  if (m_grabberFilter) m_grabberFilter->Release();
  m_grabberFilter = nullptr;
  if (m_control) m_control->Release();
  m_control = nullptr;
  if (m_grabber) m_grabber->Release();
  m_grabber = nullptr;
  if (m_builder) m_builder->Release();
  m_builder = nullptr;
  if (m_graph) m_graph->Release();
  m_graph = nullptr;
  if (m_capFilter) m_capFilter->Release();
  m_capFilter = nullptr;
  delete m_crossbar;
  m_crossbar = nullptr;
}

int CVideoCaptureWin::StartCapture(const VideoCapParam* param, CVideoDataCallback* callback) {
  if (!param) return 0;
  WVIDEO_LOG(DSCAP_SOURCE,
             "INF:CVideoCaptureWin::StartCapture,stmid[%d] device[%d] w[%d] h[%d] fr[%d] "
             "inputindex[%d] videostandand[%d] denoise[%d] vflip[%d] threadid[%d]!\n",
             m_stmid, param->deviceIndex, param->width, param->height, param->frameRate,
             param->inputIndex, param->videoStandard, param->denoise, param->verticalFlip,
             (int)GetCurrentThreadId());
  // The request may be our own stored copy (SetParam's restart).
  VideoCapParam request = *param;
  m_param = request;
  m_callback = callback;
  m_capturing = 1;
  if (m_needCapture == 0) {
    WVIDEO_LOG(DSCAP_SOURCE, "INF:CVideoCaptureWin::StartCapture stmid[%d] not need capture!\n",
               m_stmid);
    return 1;
  }
  if (m_param.frameRate <= 0) m_param.frameRate = 15;
  if (!InitDevice(m_param.deviceIndex, m_param.inputIndex)) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::StartCapture stmid[%d] Failed to InitDevice device!\n",
               m_stmid);
    return 0;
  }
  SetVideoStandard(request.videoStandard);
  if (!BuildAndRun(&request, true)) return 0;
  if (m_inputCount > 0) SetInputIndex(request.inputIndex);
  WVIDEO_LOG(DSCAP_SOURCE,
             "INF:CVideoCaptureWin::StartCapture success stmid[%d] device[%d] w[%d] h[%d]\n",
             m_stmid, m_param.deviceIndex, (int)m_format.biWidth, (int)m_format.biHeight);
  return 1;
}

int CVideoCaptureWin::SetParam(const VideoCapParam* param) {
  if (!param) return 0;
  WVIDEO_LOG(DSCAP_SOURCE,
             "INF:CVideoCaptureWin::SetParam stmid[%d] device[%d] w[%d] h[%d] fr[%d] input[%d] "
             "videostandand[%d] threadid[%d]!\n",
             m_stmid, param->deviceIndex, param->width, param->height, param->frameRate,
             param->inputIndex, param->videoStandard, (int)GetCurrentThreadId());
  VideoCapParam request = *param;
  if (request.deviceIndex != m_param.deviceIndex || !m_capFilter || !m_builder) {
    StopCapture();
    return StartCapture(&request, m_callback);
  }
  const int oldInput = m_param.inputIndex;
  const int oldStandard = m_param.videoStandard;
  // No grabber: an earlier rebuild failed and took its half-built part down, so build anew.
  if (request.width != m_param.width || request.height != m_param.height ||
      request.frameRate != m_param.frameRate || !m_grabberFilter) {
    StopView();
    TearDownGraph();
    m_param = request;
    if (m_param.frameRate <= 0) m_param.frameRate = 15;
    VideoCapParam stored = m_param;
    if (!BuildAndRun(&stored, false)) return 0;
  }
  if (m_inputCount > 0 && request.inputIndex != oldInput) SetInputIndex(request.inputIndex);
  if (request.videoStandard != oldStandard) SetVideoStandard(request.videoStandard);
  m_param = request;
  return 1;
}

int CVideoCaptureWin::BuildAndRun(const VideoCapParam* request, bool logFailedStep) {
  bool running = BuildCaptureGraph(request) != 0;
  if (!running) {
    if (logFailedStep)
      WVIDEO_LOG(DSCAP_SOURCE,
                 "ERR:CVideoCaptureWin::StartCapture stmid[%d] Failed to BuildCaptureGraph!\n",
                 m_stmid);
  } else if (!StartView()) {
    if (logFailedStep)
      WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::StartCapture stmid[%d] Failed to StartView!\n",
                 m_stmid);
    running = false;
  }
  if (running) return 1;
  // Nothing half-built stays behind, no grabber in particular: a later SetParam builds anew
  // instead of taking a graph that never ran for a running one, and the driver can be
  // stopped, destroyed or given another request.
  StopView();
  TearDownGraph();
  return 0;
}

void CVideoCaptureWin::StopCapture() {
  WVIDEO_LOG(DSCAP_SOURCE, "INF:CVideoCaptureWin::StopCapture stmid[%d] Stopping capture!\n",
             m_stmid);
  StopView();
  TearDownGraph();
  if (m_capFilter) m_capFilter->Release();
  m_capFilter = nullptr;
  if (m_graph) m_graph->Release();
  m_graph = nullptr;
  if (m_builder) m_builder->Release();
  m_builder = nullptr;
  WVIDEO_LOG(DSCAP_SOURCE, "INF:CVideoCaptureWin::StopCapture stmid[%d] Stoped Capture!\n",
             m_stmid);
}

int CVideoCaptureWin::StartView() {
  if (!m_control) return 0;
  HRESULT hr = m_control->Run();
  if (FAILED(hr)) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::StartView stmid[%d] Cannot start graph,hr[0x%x]!\n",
               m_stmid, (unsigned)hr);
    return 0;
  }
  return 1;
}

int CVideoCaptureWin::StopView() {
  if (!m_control) return 0;
  HRESULT hr = m_control->Stop();
  if (FAILED(hr)) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::StopView stmid[%d] Cannot stop graph!\n",
               m_stmid);
    return 0;
  }
  return 1;
}

void CVideoCaptureWin::SetNeedCapture(int value) {
  WVIDEO_LOG(DSCAP_SOURCE, "INF:CVideoCaptureWin::SetNeedCapture stmid[%d] value[%d]!\n", m_stmid,
             value);
  if (value == m_needCapture) return;
  m_needCapture = value;
  if (value)
    StartView();
  else
    StopView();
}

int CVideoCaptureWin::InitDevice(int deviceIndex, int inputIndex) {
  if (!m_graph) {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, (void**)&m_graph);
  }
  if (!m_graph) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::InitDevice stmid[%d] Failed to create filter graph!\n",
               m_stmid);
    return 0;
  }
  if (m_capFilter) {
    m_capFilter->Release();
    m_capFilter = nullptr;
  }
  if (!GetDefaultCapDevice(deviceIndex, inputIndex, &m_capFilter)) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::InitDevice stmid[%d] Not found video capture device!\n",
               m_stmid);
    return 0;
  }
  HRESULT hr = m_graph->AddFilter(m_capFilter, L"Cap");
  if (FAILED(hr)) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::InitDevice stmid[%d] Failed to add video capture filter to graph!\n",
               m_stmid);
    return 0;
  }
  if (!m_builder) {
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC,
                          IID_ICaptureGraphBuilder2, (void**)&m_builder);
    if (FAILED(hr) || !m_builder) {
      m_builder = nullptr;
      WVIDEO_LOG(DSCAP_SOURCE,
                 "ERR:CVideoCaptureWin::InitDevice stmid[%d] Failed to create CaptureGraphBuilder2!\n",
                 m_stmid);
      return 0;
    }
  }
  hr = m_builder->SetFiltergraph(m_graph);
  if (FAILED(hr)) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::InitDevice stmid[%d] Failed to Setfiltergraph,hr = %8x!\n",
               m_stmid, (unsigned)hr);
    return 0;
  }
  return 1;
}

int CVideoCaptureWin::BuildCaptureGraph(const VideoCapParam* param) {
  if (!param || !m_graph || !m_builder || !m_capFilter) return 0;
  // A rebuild after a failed one must not leak the previous grabber.
  if (m_grabber) m_grabber->Release();
  m_grabber = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_ALL, IID_ISampleGrabber,
                                (void**)&m_grabber);
  if (hr != S_OK || !m_grabber) {
    if (m_grabber) m_grabber->Release();
    m_grabber = nullptr;
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::BuildCaptureGraph stmid[%d] Cannot create SampleGrabber\n",
               m_stmid);
    return 0;
  }
  VIDEOINFOHEADER wanted = {};
  if (!SetVideoFormat(param->width, param->height, param->frameRate, &wanted, 1)) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::BuildCaptureGraph stmid[%d] failed to SetVideoFormat,use default format.\n",
               m_stmid);
  }
  BuildVideoInput();

  if (m_grabberFilter) m_grabberFilter->Release();
  m_grabberFilter = nullptr;
  m_grabber->QueryInterface(IID_IBaseFilter, (void**)&m_grabberFilter);
  hr = m_grabberFilter ? m_graph->AddFilter(m_grabberFilter, L"Grabber") : E_NOINTERFACE;
  if (FAILED(hr)) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::BuildCaptureGraph stmid[%d] Could not put sample grabber in graph\n",
               m_stmid);
    return 0;
  }
  ComRef<IPin> grabIn(GetPin(m_grabberFilter, PINDIR_INPUT, 1));
  if (!grabIn) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::BuildCaptureGraph stmid[%d] pPinGrab is null!\n",
               m_stmid);
    return 0;
  }

  ComRef<IBaseFilter> inter;
  if (FAILED(m_graph->FindFilterByName(L"DV Video Decode", &inter))) inter.Reset();
  if (inter) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::BuildCaptureGraph stmid[%d] Use DV Video Decode Filter\n",
               m_stmid);
  } else if (wanted.bmiHeader.biCompression == kFourccMjpg) {
    if (SUCCEEDED(CoCreateInstance(CLSID_MjpegDec, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                   (void**)&inter)) && inter) {
      WVIDEO_LOG(DSCAP_SOURCE,
                 "ERR:CVideoCaptureWin::BuildCaptureGraph stmid create mjpeg decompressor.\n",
                 m_stmid);
      m_graph->AddFilter(inter.Get(), L"MJPEG Decompressor");
      ComRef<IPin> capOut(GetPin(m_capFilter, PINDIR_OUTPUT, 1));
      ComRef<IPin> decIn(GetPin(inter.Get(), PINDIR_INPUT, 1));
      if (!capOut || !decIn || FAILED(capOut->Connect(decIn.Get(), nullptr))) {
        WVIDEO_LOG(DSCAP_SOURCE,
                   "ERR:CVideoCaptureWin::BuildCaptureGraph stmid[%d] failed to connect mjpeg decompressor.\n",
                   m_stmid);
        // Connected to nothing, it is downstream of nothing: no teardown would find it.
        m_graph->RemoveFilter(inter.Get());
        inter.Reset();
      }
    } else {
      inter.Reset();
    }
  }

  ComRef<IPin> source;
  if (inter) {
    *(&source) = GetPin(inter.Get(), PINDIR_OUTPUT, 1);
    if (!source) {
      WVIDEO_LOG(DSCAP_SOURCE,
                 "ERR:CVideoCaptureWin::BuildCaptureGraph stmid[%d] failed to get interfilter output pin.\n",
                 m_stmid);
    }
    inter.Reset();
  }

  hr = E_FAIL;
  int k = 0;
  while (k < CapturePinTableCount) {
    if (!source) {
      const CapturePinKind& kind = CapturePinTable[k];
      hr = m_builder->FindPin(m_capFilter, PINDIR_OUTPUT, kind.category, kind.mediaType, TRUE, 0,
                              &source);
      char name[64];
      WideCharToMultiByte(CP_ACP, 0, kind.name, -1, name, sizeof(name), nullptr, nullptr);
      if (FAILED(hr)) {
        source.Reset();
        WVIDEO_LOG(DSCAP_SOURCE,
                   "WAR:CVideoCaptureWin::BuildCaptureGraph stmid[%d] Failed to find [%s] in capture filter!\n",
                   m_stmid, name);
      } else {
        WVIDEO_LOG(DSCAP_SOURCE,
                   "INF:CVideoCaptureWin::BuildCaptureGraph stmid[%d] Succeed to find [%s] in capture filter!\n",
                   m_stmid, name);
      }
      ++k;
      if (!source) continue;
    }
    hr = source->Connect(grabIn.Get(), nullptr);
    if (SUCCEEDED(hr)) break;
    source.Reset();
  }
  grabIn.Reset();
  if (FAILED(hr)) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::BuildCaptureGraph stmid[%d] Failed To connect all pins\n",
               m_stmid);
    return 0;
  }

  AM_MEDIA_TYPE mt = {};
  BITMAPINFOHEADER connected = {};
  REFERENCE_TIME interval = 0;
  if (!ReadGrabberType(&mt, &connected, &interval)) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::BuildCaptureGraph stmid[%d] Could not read the connected media type\n",
               m_stmid);
    return 0;
  }
  if (connected.biWidth != param->width || connected.biHeight != param->height) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "WAR:CVideoCaptureWin::BuildCaptureGraph stmid[%d] Video format[%d-%d %d-%d] mismatch video param\n",
               m_stmid, (int)connected.biWidth, (int)connected.biHeight, param->width, param->height);
  }
  // The negotiated format is taken over only once the image library is known to accept it.
  BITMAPINFOHEADER format = connected;
  if (mt.subtype == MEDIASUBTYPE_RGB555) format.biCompression = kFourccRgb5;
  char major[40], sub[40];
  WVIDEO_LOG(DSCAP_SOURCE,
             "INF:CVideoCaptureWin::BuildCaptureGraph stmid[%d] Capture format:Major type = %s,Sub Type = %s,"
             "Width = %d,Height = %d,Bitcount = %d,Compression = %u,Planes = %d,ImageSize = %u,Framerate = %d.\n",
             m_stmid, GuidRegistryText(mt.majortype, major), GuidRegistryText(mt.subtype, sub),
             (int)format.biWidth, (int)format.biHeight, (int)format.biBitCount,
             (unsigned)format.biCompression, (int)format.biPlanes, (unsigned)format.biSizeImage,
             FrameRateOf(interval));
  FreeMediaTypeFormat(mt);
  // A compressed stream that reached the grabber undecoded (no decompressor could be made)
  // must not be handed on as a picture.
  if (!TImage_Convert_CheckFormat(&format)) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::BuildCaptureGraph stmid[%d] Connected format[%u] cannot be converted!\n",
               m_stmid, (unsigned)format.biCompression);
    return 0;
  }
  // A top-down header has a negative height; the size of its frame is that of its magnitude.
  // 64-bit so that a hostile header cannot wrap the product.
  long long height = format.biHeight < 0 ? -(long long)format.biHeight : format.biHeight;
  long long correct = (long long)format.biBitCount * height * format.biWidth / 8;
  if (correct > 0 && correct <= 0x7FFFFFFF && format.biSizeImage < (DWORD)correct) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "WAR:CVideoCaptureWin::BuildCaptureGraph stmid[%d] Invalid Image Size:%u,Correct Image Size:%u.\n",
               m_stmid, (unsigned)format.biSizeImage, (unsigned)correct);
    format.biSizeImage = (DWORD)correct;
  }
  m_format = format;
  ArmGrabber();
  return 1;
}

bool CVideoCaptureWin::ReadGrabberType(AM_MEDIA_TYPE* mt, BITMAPINFOHEADER* header, REFERENCE_TIME* interval) {
  if (FAILED(m_grabber->GetConnectedMediaType(mt))) return false;
  if (ReadConnectedFormat(*mt, header, interval)) return true;
  FreeMediaTypeFormat(*mt);
  return false;
}

void CVideoCaptureWin::ArmGrabber() {
  m_grabber->SetBufferSamples(FALSE);
  m_grabber->SetOneShot(FALSE);
  m_grabber->SetCallback(static_cast<ISampleGrabberCB*>(this), 1);
  if (m_control) m_control->Release();
  m_control = nullptr;
  m_graph->QueryInterface(IID_IMediaControl, (void**)&m_control);
}

void CVideoCaptureWin::GetVideoFormat(BITMAPINFOHEADER* format) {
  if (format) *format = m_format;
}

STDMETHODIMP CVideoCaptureWin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_ISampleGrabberCB || riid == IID_IUnknown) {
    *ppv = static_cast<ISampleGrabberCB*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP CVideoCaptureWin::BufferCB(double sampleTime, BYTE* buffer, LONG length) {
  CVideoDataCallback* callback = m_callback;
  if (callback) callback->OnVideoData(sampleTime, buffer, (int)length);
  return S_OK;
}

void CVideoCaptureWin::WriteVideoSample(double time, BYTE* data, int length) {
  if (m_callback && m_capturing == 1 && length >= 0 && (DWORD)length == m_format.biSizeImage &&
      data) {
    m_callback->OnVideoData(time, data, length);
    return;
  }
  WVIDEO_LOG(DSCAP_SOURCE,
             "ERR:CVideoCaptureWin::WriteVideoSample stmid[%d], Failed to write video sample, "
             "Callback[%p] Capturing[%d] size[SizeImage[%u] != BufferSize[%d]] or Buffer[%p] Error!\n",
             m_stmid, m_callback, m_capturing, (unsigned)m_format.biSizeImage, length, data);
}

}  // namespace WVideo
