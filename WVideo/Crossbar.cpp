#include "WVideo/Crossbar.h"

#include <new>

namespace {

const LONG kFirstAudioType = 4096;

struct TypeName {
  LONG type;
  const wchar_t* name;
};

const TypeName kTypeNames[] = {
    {1, L"Video Tuner"},          {2, L"Video Composite"},      {3, L"Video SVideo"},
    {4, L"Video RGB"},            {5, L"Video YRYBY"},          {6, L"Video SerialDigital"},
    {7, L"Video ParallelDigital"}, {8, L"Video SCSI"},          {9, L"Video AUX"},
    {10, L"Video 1394"},          {11, L"Video USB"},           {12, L"Video Decoder"},
    {13, L"Video Encoder"},       {4096, L"Audio Tuner"},       {4097, L"Audio Line"},
    {4098, L"Audio Mic"},         {4099, L"Audio AESDigital"},  {4100, L"Audio SPDIFDigital"},
    {4101, L"Audio SCSI"},        {4102, L"Audio AUX"},         {4103, L"Audio 1394"},
    {4104, L"Audio USB"},         {4105, L"Audio Decoder"},
};

template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

CVideoCrossbar::CVideoCrossbar(IPin* startPin, HRESULT* result) : m_startPin(startPin) {
  HRESULT hr = startPin ? BuildRoutes(startPin, &m_working, 0) : E_POINTER;
  if (result) *result = hr;
}

CVideoCrossbar::~CVideoCrossbar() {
  for (Route& route : m_routes) {
    for (LONG i = 0; i <= route[0].Depth; ++i) SafeRelease(route[i].pXbar);
  }
}

int CVideoCrossbar::PinTypeName(wchar_t* buffer, int size, LONG type) {
  if (!buffer || size <= 0) return 0;
  const wchar_t* name = L"Unknown";
  for (const TypeName& t : kTypeNames)
    if (t.type == type) name = t.name;
  lstrcpynW(buffer, name, size);
  return 1;
}

HRESULT CVideoCrossbar::PinAtIndex(IBaseFilter* filter, LONG index, bool input, IPin** pin) {
  if (!filter || !pin) return E_POINTER;
  *pin = nullptr;
  IAMCrossbar* xbar = nullptr;
  if (FAILED(filter->QueryInterface(IID_IAMCrossbar, (void**)&xbar)) || !xbar) return E_FAIL;
  LONG outputs = 0, inputs = 0;
  HRESULT hr = xbar->get_PinCounts(&outputs, &inputs);
  xbar->Release();
  if (FAILED(hr)) return hr;
  if (index < 0 || index >= (input ? inputs : outputs)) return E_INVALIDARG;
  LONG position = input ? index : inputs + index;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return E_FAIL;
  pins->Reset();
  hr = E_FAIL;
  for (LONG at = 0;; ++at) {
    IPin* p = nullptr;
    if (pins->Next(1, &p, nullptr) != S_OK || !p) break;
    if (at == position) {
      *pin = p;
      hr = S_OK;
      break;
    }
    p->Release();
  }
  pins->Release();
  return hr;
}

HRESULT CVideoCrossbar::IndexOfPin(IAMCrossbar* xbar, IBaseFilter* filter, IPin* pin, bool* input,
                                   LONG* index) {
  if (!xbar || !filter || !pin || !input || !index) return E_POINTER;
  LONG outputs = 0, inputs = 0;
  HRESULT hr = xbar->get_PinCounts(&outputs, &inputs);
  if (FAILED(hr)) return hr;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return E_FAIL;
  pins->Reset();
  hr = E_FAIL;
  for (LONG at = 0;; ++at) {
    IPin* p = nullptr;
    if (pins->Next(1, &p, nullptr) != S_OK || !p) break;
    bool same = p == pin;
    p->Release();
    if (!same) continue;
    *input = at < inputs;
    *index = at < inputs ? at : at - inputs;
    hr = S_OK;
    break;
  }
  pins->Release();
  return hr;
}

HRESULT CVideoCrossbar::BuildRoutes(IPin* inputPin, CrossbarRouting* record, int depth) {
  if (!inputPin || !record) return E_POINTER;
  IPin* upstream = nullptr;
  if (FAILED(inputPin->ConnectedTo(&upstream)) || !upstream) return depth == 0 ? E_FAIL : 1;
  PIN_INFO info = {};
  HRESULT hr = upstream->QueryPinInfo(&info);
  if (FAILED(hr) || !info.pFilter) {
    upstream->Release();
    return S_OK;
  }
  IBaseFilter* filter = info.pFilter;
  IAMCrossbar* xbar = nullptr;
  if (FAILED(filter->QueryInterface(IID_IAMCrossbar, (void**)&xbar)) || !xbar) {
    filter->Release();
    upstream->Release();
    return depth == 0 ? E_FAIL : 1;
  }
  LONG outputs = 0, inputs = 0;
  bool isInput = false;
  LONG outIndex = -1, outRelated = -1, outType = 0;
  if (SUCCEEDED(xbar->get_PinCounts(&outputs, &inputs)) &&
      SUCCEEDED(IndexOfPin(xbar, filter, upstream, &isInput, &outIndex)) && !isInput &&
      SUCCEEDED(xbar->get_CrossbarPinInfo(FALSE, outIndex, &outRelated, &outType))) {
    for (LONG i = 0; i < inputs; ++i) {
      LONG inRelated = -1, inType = 0;
      if (FAILED(xbar->get_CrossbarPinInfo(TRUE, i, &inRelated, &inType))) continue;
      if (inType >= kFirstAudioType) continue;
      if (xbar->CanRoute(outIndex, i) != S_OK) continue;
      record->VideoInputIndex = i;
      record->VideoOutputIndex = outIndex;
      record->AudioInputIndex = inRelated;
      record->AudioOutputIndex = outRelated;
      record->pXbar = xbar;
      record->InputPhysicalType = inType;
      record->OutputPhysicalType = outType;
      record->Depth = depth;
      // The upstream record lives only while this input is searched; a kept route is copied.
      CrossbarRouting up = {};
      up.pDownstream = record;
      record->pUpstream = &up;
      IPin* next = nullptr;
      if (SUCCEEDED(PinAtIndex(filter, i, true, &next)) && next) {
        if (BuildRoutes(next, &up, depth + 1) == 1) {
          record->pUpstream = nullptr;
          KeepRoute(record);
        }
        next->Release();
      }
      record->pUpstream = nullptr;
    }
  }
  xbar->Release();
  filter->Release();
  upstream->Release();
  return S_OK;
}

HRESULT CVideoCrossbar::KeepRoute(const CrossbarRouting* first) {
  const LONG count = first->Depth + 1;
  Route route(new (std::nothrow) CrossbarRouting[count]);
  if (!route) return E_FAIL;
  const CrossbarRouting* from = first;
  for (LONG i = 0; i < count && from; ++i, from = from->pDownstream) {
    route[i] = *from;
    route[i].pUpstream = i > 0 ? &route[i - 1] : nullptr;
    route[i].pDownstream = nullptr;
    if (i > 0) route[i - 1].pDownstream = &route[i];
    if (route[i].pXbar) route[i].pXbar->AddRef();
  }
  m_routes.push_back(std::move(route));
  return S_OK;
}

HRESULT CVideoCrossbar::GetInputCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = (LONG)m_routes.size();
  return S_OK;
}

HRESULT CVideoCrossbar::GetInputIndex(LONG* index) {
  if (!index) return E_POINTER;
  *index = m_current;
  return S_OK;
}

HRESULT CVideoCrossbar::GetInputName(LONG index, wchar_t* name, int size) {
  if (index < 0 || (size_t)index >= m_routes.size() || !name || size <= 0) return E_FAIL;
  return PinTypeName(name, size, m_routes[index][0].InputPhysicalType) ? S_OK : E_FAIL;
}

HRESULT CVideoCrossbar::GetInputType(LONG index, LONG* type) {
  if (!type) return E_POINTER;
  if (index < 0 || (size_t)index >= m_routes.size()) return E_FAIL;
  *type = m_routes[index][0].InputPhysicalType;
  return S_OK;
}

HRESULT CVideoCrossbar::SetInputIndex(LONG index) {
  if (index < 0 || (size_t)index >= m_routes.size()) return E_FAIL;
  const Route& route = m_routes[index];
  HRESULT hr = E_FAIL;
  HRESULT refused = S_OK;
  // Every crossbar of the chain is still routed after one refuses, as before: the selection
  // fails with the first refusal, whichever crossbar of the chain it came from.
  for (LONG i = 0; i <= route[0].Depth; ++i) {
    const CrossbarRouting& r = route[i];
    if (!r.pXbar) continue;
    hr = r.pXbar->Route(r.VideoOutputIndex, r.VideoInputIndex);
    if (FAILED(hr) && SUCCEEDED(refused)) refused = hr;
    if (r.AudioOutputIndex != -1 && r.AudioInputIndex != -1)
      r.pXbar->Route(r.AudioOutputIndex, r.AudioInputIndex);
  }
  if (FAILED(refused)) hr = refused;
  // A route the hardware refused leaves the current input as it was.
  if (SUCCEEDED(hr)) m_current = index;
  return hr;
}

HRESULT CVideoCrossbar::SetInputType(LONG type) {
  for (size_t i = 0; i < m_routes.size(); ++i)
    if (m_routes[i][0].InputPhysicalType == type) return SetInputIndex((LONG)i);
  return E_FAIL;
}
