// The video library's DirectShow camera driver. A stream hands it a capture request and its
// frame sink; the driver builds a graph (device -> optional DV/MJPEG decoder -> sample grabber),
// runs it, and passes every sample to the sink on the streaming thread.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include "WVideo/VideoRecords.h"

// Defined by the platform's import library; its qedit.h leaves them undeclared.
extern "C" const CLSID CLSID_SampleGrabber;
extern "C" const CLSID CLSID_NullRenderer;

class CVideoCrossbar;
class CVideoDevMgr;

namespace WVideo {

// The stream's frame sink; the driver calls it once per frame.
class CVideoDataCallback {
 public:
  virtual ~CVideoDataCallback() {}
  virtual void OnVideoData(double sampleTime, BYTE* data, int length) = 0;
};

// What a stream asks of its capture driver; CVideoCaptureWin implements it.
class CVideoDriver {
 public:
  virtual ~CVideoDriver() {}
  virtual int SetParam(const VideoCapParam* param) = 0;
  virtual int StartCapture(const VideoCapParam* param, CVideoDataCallback* callback) = 0;
  virtual void StopCapture() = 0;
  virtual void GetVideoFormat(BITMAPINFOHEADER* format) = 0;
  virtual int IsDeinterlaceSupported() = 0;
  virtual void SetDeinterlace(int enable) = 0;
  virtual int IsDenoiseSupported() = 0;
  virtual void SetDenoise(int enable) = 0;
  virtual void ShowCrossBar(HWND parent) = 0;
  virtual int ShowCapturePinDialog(HWND parent) = 0;
  virtual int ShowPropertyPage(HWND parent) = 0;
  virtual int GetInputName(int index, wchar_t* name, int size, int* type) = 0;
  virtual int SetInputType(int type) = 0;
  virtual int SetInputIndex(int index) = 0;
  virtual int GetInputCount() = 0;
  virtual int GetInputIndex() = 0;
  virtual int GetInputType() = 0;
  virtual int SetVideoColor(int which, int value) = 0;
  virtual int GetVideoColor(int which, int* value) = 0;
  virtual int SetVideoStandard(int standard) = 0;
  virtual int GetVideoStandard(int* standard) = 0;
  virtual void WriteVideoSample(double time, BYTE* data, int length) = 0;
  // Whether the caller needs frames: 0 stops the running graph, nonzero runs it again.
  virtual void SetNeedCapture(int need) = 0;
};

// One kind of capture pin that every pin and interface search walks, in table order.
struct CapturePinKind {
  const GUID* category;
  const GUID* mediaType;
  wchar_t name[32];
};
extern const CapturePinKind CapturePinTable[];
extern const int CapturePinTableCount;

class CVideoCaptureWin : public CVideoDriver, public ISampleGrabberCB {
 public:
  explicit CVideoCaptureWin(int stmid);
  ~CVideoCaptureWin() override;
  CVideoCaptureWin(const CVideoCaptureWin&) = delete;
  CVideoCaptureWin& operator=(const CVideoCaptureWin&) = delete;

  // CVideoDriver
  int SetParam(const VideoCapParam* param) override;
  int StartCapture(const VideoCapParam* param, CVideoDataCallback* callback) override;
  void StopCapture() override;
  void GetVideoFormat(BITMAPINFOHEADER* format) override;
  int IsDeinterlaceSupported() override { return 0; }
  void SetDeinterlace(int) override {}
  int IsDenoiseSupported() override { return 0; }
  void SetDenoise(int) override {}
  void ShowCrossBar(HWND parent) override;
  int ShowCapturePinDialog(HWND) override { return 0; }
  int ShowPropertyPage(HWND parent) override;
  int GetInputName(int index, wchar_t* name, int size, int* type) override;
  int SetInputType(int type) override;
  int SetInputIndex(int index) override;
  int GetInputCount() override;
  int GetInputIndex() override;
  int GetInputType() override;
  int SetVideoColor(int which, int value) override;
  int GetVideoColor(int which, int* value) override;
  int SetVideoStandard(int standard) override;
  int GetVideoStandard(int* standard) override;
  void WriteVideoSample(double time, BYTE* data, int length) override;

  // ISampleGrabberCB: the driver's lifetime is its owner's, so nothing here counts.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double, IMediaSample*) override { return S_OK; }
  STDMETHODIMP BufferCB(double sampleTime, BYTE* buffer, LONG length) override;

  void SetNeedCapture(int value) override;

  // Graph building.
  int InitDevice(int deviceIndex, int inputIndex);
  int BuildCaptureGraph(const VideoCapParam* param);
  int BuildCaptureGraph2(const VideoCapParam* param);
  int StartView();
  int StopView();

  // Format negotiation.
  int SetVideoFormat(int width, int height, int frameRate, VIDEOINFOHEADER* out, int dvAllowed);
  int SetValidFormatCapa(int width, int height, int frameRate, IAMStreamConfig* config);
  int SetDVFormat(int width, int height, int frameRate);
  static int IsDVCapture(IBaseFilter* filter);
  static int GetDVResolution(int width, int height);
  int SetValidFormatForce(int width, int height, int frameRate, IAMStreamConfig* config);
  int SetValidFormatMjpgCapa(int width, int height, int frameRate, IAMStreamConfig* config);
  static int IsMjpegDecoderAvailable();
  int SetNewWDMDriverForamt(int enable);

  // Device table and enumeration.
  static int InitDevicesInfo();
  static int UpdateDevicesInfo();
  static int ClearDevicesInfo();
  static int SetMaxNumVideoCapDevices(int n);
  static int AddDevicesInfo(VideoDeviceInfo* info);
  static int DelDevicesInfo(VideoDeviceInfo* info);
  static int GetDevicesName(int deviceIndex, wchar_t* name, int size);
  static int GetDevicesInfo(VideoDeviceInfo* array, int count);
  static int GetDevicesCount();
  static int MatchDevicesInfo(int deviceIndex, const wchar_t* text, int size);
  static int SetLocalDevicesInfo();
  int GetDefaultCapDevice(int deviceIndex, int inputIndex, IBaseFilter** out);

  // Controls.
  void BuildVideoInput();
  int ResetProperty();

  // Graph utilities.
  int FindInterface(REFIID riid, void** out, const wchar_t* interfaceName);
  static IPin* GetPin(IBaseFilter* filter, PIN_DIRECTION direction, int n);
  void NukeDownstream(IBaseFilter* filter);
  int TearDownGraph();
  static HRESULT AddGraphToRot(IUnknown* graph, DWORD* registration);
  static void RemoveGraphFromRot(DWORD registration);

  // Read-back for the stream and for tests.
  const VideoCapParam& StoredParam() const { return m_param; }
  int IsCapturing() const { return m_capturing; }
  IGraphBuilder* Graph() const { return m_graph; }
  IBaseFilter* CaptureFilter() const { return m_capFilter; }
  IBaseFilter* GrabberFilter() const { return m_grabberFilter; }

 private:
  // The grabber's connected type and header; false, holding nothing, when either is missing.
  bool ReadGrabberType(AM_MEDIA_TYPE* mt, BITMAPINFOHEADER* header, REFERENCE_TIME* interval);
  // Hands the grabber's frames to BufferCB and takes the graph's media control.
  void ArmGrabber();
  // The capture pin's video amplifier for the colour controls; logged when there is none.
  bool FindColorAmp(IAMVideoProcAmp** amp);
  // Builds the graph for the request and runs it; 1 when it runs. Otherwise it takes down
  // what it built; with logFailedStep it first logs, as StartCapture, the step that failed.
  int BuildAndRun(const VideoCapParam* request, bool logFailedStep);

  CVideoDataCallback* m_callback = nullptr;
  int m_capturing = 0;
  int m_needCapture = 1;
  int m_inputCount = 0;
  VideoCapParam m_param = {};
  BITMAPINFOHEADER m_format = {};
  int m_stmid;
  IGraphBuilder* m_graph = nullptr;
  ICaptureGraphBuilder2* m_builder = nullptr;
  IBaseFilter* m_capFilter = nullptr;
  ISampleGrabber* m_grabber = nullptr;
  IMediaControl* m_control = nullptr;
  IBaseFilter* m_grabberFilter = nullptr;
  CVideoCrossbar* m_crossbar = nullptr;

  static CVideoDevMgr* s_devMgr;
};

}  // namespace WVideo
