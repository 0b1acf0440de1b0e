// Routing through analogue crossbars in front of a capture filter. Every chain of crossbars by
// which a physical video connector reaches the capture filter's analogue input is one numbered
// input; selecting it routes every crossbar of the chain.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstddef>
#include <memory>
#include <vector>

// One crossbar of a route.
struct CrossbarRouting {
  CrossbarRouting* pUpstream;    // feeds this one's video input; null for a route's first
  CrossbarRouting* pDownstream;  // fed by this one's video output; null next to the capture filter
  LONG VideoInputIndex;
  LONG VideoOutputIndex;
  LONG AudioInputIndex;   // related pin of the video input, -1 when none
  LONG AudioOutputIndex;  // related pin of the video output, -1 when none
  IAMCrossbar* pXbar;     // a kept route holds one reference
  LONG InputPhysicalType;
  LONG OutputPhysicalType;
  LONG Depth;  // 0 next to the capture filter, one more per crossbar upstream
};

static_assert(sizeof(CrossbarRouting) == 40, "CrossbarRouting layout");
static_assert(offsetof(CrossbarRouting, pXbar) == 24, "CrossbarRouting layout");
static_assert(offsetof(CrossbarRouting, Depth) == 36, "CrossbarRouting layout");

class CVideoCrossbar {
 public:
  // startPin: the capture filter's analogue video input (not referenced). result: S_OK when the
  // search ran; E_FAIL when nothing upstream is a crossbar; E_POINTER for a null pin.
  CVideoCrossbar(IPin* startPin, HRESULT* result);
  ~CVideoCrossbar();
  CVideoCrossbar(const CVideoCrossbar&) = delete;
  CVideoCrossbar& operator=(const CVideoCrossbar&) = delete;

  HRESULT GetInputCount(LONG* count);
  HRESULT GetInputIndex(LONG* index);
  HRESULT GetInputName(LONG index, wchar_t* name, int size);
  HRESULT GetInputType(LONG index, LONG* type);
  HRESULT SetInputIndex(LONG index);
  HRESULT SetInputType(LONG type);

  // Copies the connector type's name; 0 for a null buffer or size 0.
  static int PinTypeName(wchar_t* buffer, int size, LONG type);
  // Crossbar index <-> filter pin: the filter lists inputs first.
  static HRESULT PinAtIndex(IBaseFilter* filter, LONG index, bool input, IPin** pin);
  static HRESULT IndexOfPin(IAMCrossbar* xbar, IBaseFilter* filter, IPin* pin, bool* input, LONG* index);

 private:
  typedef std::unique_ptr<CrossbarRouting[]> Route;

  HRESULT BuildRoutes(IPin* inputPin, CrossbarRouting* record, int depth);
  HRESULT KeepRoute(const CrossbarRouting* first);

  IPin* m_startPin;
  CrossbarRouting m_working = {};
  std::vector<Route> m_routes;
  LONG m_current = 0;
};
