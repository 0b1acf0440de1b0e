// The capture driver's small graph operations: the capture-pin table every search walks,
// interface and pin look-ups, removal of everything downstream, tear-down, and the running
// object table.
#include <stdio.h>

#include "WVideo/Crossbar.h"
#include "WVideo/DSCapture.h"
#include "WVideo/DSCaptureCommon.h"

namespace WVideo {

// A DV camcorder's interleaved capture pin first, then an ordinary capture pin, then preview.
const CapturePinKind CapturePinTable[] = {
    {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, L"Capture Interleaved Pin"},
    {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, L"Capture Video Pin"},
    {&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Interleaved, L"Preview Interleaved Pin"},
    {&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, L"Preview Video Pin"},
};
const int CapturePinTableCount = sizeof(CapturePinTable) / sizeof(CapturePinTable[0]);

namespace {

const int kMaxEnumResets = 8;

}  // namespace

int CVideoCaptureWin::FindInterface(REFIID riid, void** out, const wchar_t* interfaceName) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!m_builder || !m_capFilter) return E_FAIL;
  char iface[64] = {};
  if (interfaceName)
    WideCharToMultiByte(CP_ACP, 0, interfaceName, -1, iface, sizeof(iface) - 1, nullptr, nullptr);
  HRESULT hr = E_FAIL;
  for (int k = 0; k < CapturePinTableCount; ++k) {
    const CapturePinKind& kind = CapturePinTable[k];
    char pin[64] = {};
    WideCharToMultiByte(CP_ACP, 0, kind.name, -1, pin, sizeof(pin) - 1, nullptr, nullptr);
    hr = m_builder->FindInterface(kind.category, kind.mediaType, m_capFilter, riid, out);
    if (hr == S_OK) {
      WVIDEO_LOG(DSCAP_SOURCE,
                 "INF:CVideoCaptureWin::FindInterface stmid[%d] Succeed to Find [%s] Interface In Capture Pin [%s].\n",
                 m_stmid, iface, pin);
      return 0;
    }
    // A builder that answers with a success code other than S_OK may still hand out a
    // reference; do not keep it past a failed entry.
    if (*out) {
      static_cast<IUnknown*>(*out)->Release();
      *out = nullptr;
    }
    WVIDEO_LOG(DSCAP_SOURCE,
               "WAR:CVideoCaptureWin::FindInterface stmid[%d] Failed to Find [%s] Interface In Capture Pin [%s].\n",
               m_stmid, iface, pin);
  }
  return hr == S_OK ? E_FAIL : hr;
}

IPin* CVideoCaptureWin::GetPin(IBaseFilter* filter, PIN_DIRECTION direction, int n) {
  if (!filter) return nullptr;
  ComRef<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  pins->Reset();
  int count = 0;
  for (;;) {
    IPin* pin = nullptr;
    if (pins->Next(1, &pin, nullptr) != S_OK || !pin) return nullptr;
    PIN_INFO info = {};
    if (FAILED(pin->QueryPinInfo(&info))) {
      pin->Release();
      return nullptr;
    }
    if (info.pFilter) info.pFilter->Release();
    if (info.dir == direction && ++count == n) return pin;
    pin->Release();
  }
}

void CVideoCaptureWin::NukeDownstream(IBaseFilter* filter) {
  if (!filter) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::NukeDownstrea stmid[%d] Invalid param!\n", m_stmid);
    return;
  }
  ComRef<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return;
  pins->Reset();
  // A filter whose pins change while we walk answers VFW_E_ENUM_OUT_OF_SYNC: start over (pins
  // already done are unconnected by then), a bounded number of times.
  int resets = 0;
  for (;;) {
    ComRef<IPin> pin;
    HRESULT hr = pins->Next(1, &pin, nullptr);
    if (hr == VFW_E_ENUM_OUT_OF_SYNC && resets < kMaxEnumResets) {
      ++resets;
      pins->Reset();
      continue;
    }
    if (hr != S_OK || !pin) return;
    ComRef<IPin> peer;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer) continue;
    PIN_INFO info = {};
    if (FAILED(peer->QueryPinInfo(&info))) return;
    ComRef<IBaseFilter> peerFilter(info.pFilter);
    if (info.dir == PINDIR_INPUT && peerFilter) {
      NukeDownstream(peerFilter.Get());
      if (m_graph) {
        m_graph->Disconnect(peer.Get());
        m_graph->Disconnect(pin.Get());
        m_graph->RemoveFilter(peerFilter.Get());
      }
    }
  }
}

int CVideoCaptureWin::TearDownGraph() {
  if (m_control) m_control->Release();
  m_control = nullptr;
  if (m_capFilter) NukeDownstream(m_capFilter);
  if (m_grabberFilter) {
    NukeDownstream(m_grabberFilter);
    // A grabber that never connected is not downstream of anything; it goes too, so that a
    // rebuild does not leave it in the graph beside the new one.
    if (m_graph) m_graph->RemoveFilter(m_grabberFilter);
    m_grabberFilter->Release();
    m_grabberFilter = nullptr;
  }
  if (m_grabber) m_grabber->Release();
  m_grabber = nullptr;
  if (m_crossbar) {
    delete m_crossbar;
    m_crossbar = nullptr;
    m_inputCount = 0;
  }
  return 0;
}

HRESULT CVideoCaptureWin::AddGraphToRot(IUnknown* graph, DWORD* registration) {
  if (!graph || !registration) return E_POINTER;
  ComRef<IRunningObjectTable> rot;
  if (FAILED(GetRunningObjectTable(0, &rot)) || !rot) return E_FAIL;
  wchar_t name[64];
  swprintf(name, 64, L"FilterGraph %08x pid %08x", (unsigned)(UINT_PTR)graph,
           (unsigned)GetCurrentProcessId());
  ComRef<IMoniker> moniker;
  HRESULT hr = CreateItemMoniker(L"!", name, &moniker);
  if (SUCCEEDED(hr))
    hr = rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, graph, moniker.Get(), registration);
  return hr;
}

void CVideoCaptureWin::RemoveGraphFromRot(DWORD registration) {
  ComRef<IRunningObjectTable> rot;
  if (SUCCEEDED(GetRunningObjectTable(0, &rot)) && rot) rot->Revoke(registration);
}

}  // namespace WVideo
