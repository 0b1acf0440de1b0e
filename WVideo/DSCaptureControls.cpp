// The capture driver's controls: crossbar inputs, picture controls, the analogue video
// standard and the platform's property dialogs.
#include <new>

#include "WVideo/Crossbar.h"
#include "WVideo/DSCapture.h"
#include "WVideo/DSCaptureCommon.h"

namespace WVideo {

namespace {

// which 1..5 -> VideoProcAmpProperty; -1 outside.
long ProcAmpProperty(int which) {
  switch (which) {
    case 1: return VideoProcAmp_Brightness;
    case 2: return VideoProcAmp_Hue;
    case 3: return VideoProcAmp_Contrast;
    case 4: return VideoProcAmp_Saturation;
    case 5: return VideoProcAmp_Gamma;
    default: return -1;
  }
}

// One row per value callers pass as the standard. The mask tells whether a format read back from
// the decoder belongs to the row, and count limits the loop to the entries in use, because a short
// row such as the second leaves the rest of formats zero.
struct StandardFamily {
  int standard;
  long mask;
  long formats[8];
  int count;
};

// GetVideoStandard addresses these rows by position through kReadOrder, so moving or inserting a
// row means changing that array as well. SetVideoStandard searches by the standard field and does
// not depend on the order of the rows.
const StandardFamily kFamilies[] = {
    {1, 0xFF0, {0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800}, 8},
    {2, 0xF, {0x1, 0x2, 0x4}, 3},
    {3, 0xFF000, {0x1000, 0x2000, 0x4000, 0x8000, 0x10000, 0x20000, 0x40000, 0x80000}, 8},
};

// An object without property pages is passed over silently; callers get no result to test. The
// frame is modal, so this call returns only after the user has closed the dialog.
void ShowPages(IUnknown* object, HWND parent) {
  ComRef<ISpecifyPropertyPages> spec;
  if (object->QueryInterface(IID_ISpecifyPropertyPages, (void**)&spec) != S_OK || !spec) return;
  CAUUID pages = {};
  if (SUCCEEDED(spec->GetPages(&pages))) {
    IUnknown* objects[1] = {object};
    OleCreatePropertyFrame(parent, 30, 30, nullptr, 1, objects, pages.cElems, pages.pElems, 0, 0,
                           nullptr);
    // GetPages allocates the array of page ids and leaves its release to the caller. It must
    // outlive the frame, which reads it.
    CoTaskMemFree(pages.pElems);
  }
}

}  // namespace

// Walks the capture filter's pins until it meets an input pin whose category is analogue video,
// and builds the crossbar object from that pin. The other input methods work on the m_crossbar and
// m_inputCount left here, so they report no inputs until this has run.
void CVideoCaptureWin::BuildVideoInput() {
  if (!m_capFilter) return;
  ComRef<IEnumPins> pins;
  if (FAILED(m_capFilter->EnumPins(&pins)) || !pins) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::BuildVideoInput stmid[%d] EnumPins failed!\n", m_stmid);
    return;
  }
  // A rebuild finds the crossbar anew; an object from an earlier build is not kept twice.
  if (m_crossbar) {
    delete m_crossbar;
    m_crossbar = nullptr;
    m_inputCount = 0;
  }
  bool tried = false;
  while (!tried) {
    ComRef<IPin> pin;
    if (pins->Next(1, &pin, nullptr) != S_OK || !pin) break;
    PIN_INFO info = {};
    if (FAILED(pin->QueryPinInfo(&info))) continue;
    // QueryPinInfo hands back a counted reference to the owning filter. It is dropped before the
    // direction test so that no later continue can leak it.
    if (info.pFilter) info.pFilter->Release();
    if (info.dir != PINDIR_INPUT) continue;
    ComRef<IKsPropertySet> props;
    if (pin->QueryInterface(IID_IKsPropertySet, (void**)&props) != S_OK || !props) continue;
    GUID category = {};
    DWORD returned = 0;
    if (props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category),
                   &returned) != S_OK ||
        category != PIN_CATEGORY_ANALOGVIDEOIN)
      continue;
    // Set before the crossbar is built, so the first analogue input pin ends the search even when
    // building from it fails. Further pins are not tried.
    tried = true;
    HRESULT hr = S_OK;
    m_crossbar = new (std::nothrow) CVideoCrossbar(pin.Get(), &hr);
    LONG count = 0;
    if (!m_crossbar || FAILED(hr) || FAILED(m_crossbar->GetInputCount(&count))) {
      WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::BuildVideoInput stmid[%d] Create crossbar failed!\n",
                 m_stmid);
    } else {
      m_inputCount = (int)count;
    }
  }
  pins.Reset();
  WVIDEO_LOG(DSCAP_SOURCE, "INF:CVideoCaptureWin::BuildVideoInput stmid[%d] found input count[%d].\n", m_stmid,
             m_inputCount);
}

int CVideoCaptureWin::GetInputCount() { return m_crossbar ? m_inputCount : 0; }

// A result of 0 means either the first input or that there is no crossbar or it could not be read.
// Callers that need the difference can check GetInputCount first.
int CVideoCaptureWin::GetInputIndex() {
  LONG index = 0;
  if (!m_crossbar || FAILED(m_crossbar->GetInputIndex(&index))) return 0;
  return (int)index;
}

// Returns the length of the name in characters, or 0 on failure. The type is optional, and when it
// cannot be read *type keeps the caller's value while the name is still returned.
int CVideoCaptureWin::GetInputName(int index, wchar_t* name, int size, int* type) {
  // The unsigned cast turns a negative index into a huge one, so a single comparison rejects both
  // ends: with 3 inputs, -1 and 3 both fail. The count is tested for being positive first because
  // the same cast would make a negative count huge.
  if (!m_crossbar || m_inputCount <= 0 || (unsigned)index >= (unsigned)m_inputCount) return 0;
  if (FAILED(m_crossbar->GetInputName(index, name, size))) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::GetInputName stmid[%d] Cannot get video input name!unInput = %d\n",
               m_stmid, index);
    return 0;
  }
  LONG t = 0;
  if (type && SUCCEEDED(m_crossbar->GetInputType(index, &t))) *type = (int)t;
  return lstrlenW(name);
}

int CVideoCaptureWin::GetInputType() {
  LONG index = 0, type = 0;
  if (!m_crossbar || FAILED(m_crossbar->GetInputIndex(&index)) ||
      FAILED(m_crossbar->GetInputType(index, &type)))
    return 0;
  return (int)type;
}

int CVideoCaptureWin::SetInputIndex(int index) {
  if (m_crossbar && (unsigned)index < (unsigned)m_inputCount) {
    // Stored before the crossbar is asked, so m_param keeps the requested input even when the
    // switch fails. An index out of range is not stored.
    m_param.inputIndex = index;
    HRESULT hr = m_crossbar->SetInputIndex(index);
    if (SUCCEEDED(hr)) return 1;
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetInputIndex stmid[%d] Set Input Index[%d] Failed, hr[%08x].\n",
               m_stmid, index, (unsigned)hr);
    return 0;
  }
  WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetInputIndex stmid[%d] invalid param[%d].\n", m_stmid, index);
  return 0;
}

// Passes the type straight to the crossbar without a range check, and unlike SetInputIndex leaves
// m_param unchanged.
int CVideoCaptureWin::SetInputType(int type) {
  if (!m_crossbar) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetInputType stmid[%d] CrossBar is null.\n", m_stmid);
    return 0;
  }
  HRESULT hr = m_crossbar->SetInputType(type);
  if (SUCCEEDED(hr)) return 1;
  WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetInputType stmid[%d] Set Input Type[%d] Failed[%08x].\n",
             m_stmid, type, (unsigned)hr);
  return 0;
}

// Looks the interface up through FindInterface, for which 0 is success, and not through
// m_crossbar. The dialog therefore does not depend on BuildVideoInput having run.
void CVideoCaptureWin::ShowCrossBar(HWND parent) {
  ComRef<IAMCrossbar> xbar;
  if (FindInterface(IID_IAMCrossbar, (void**)&xbar, L"IID_IAMCrossbar") != 0 || !xbar) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::ShowCrossBar stmid[%d] Find IAMCrossbar interface failed!\n",
               m_stmid);
    return;
  }
  ShowPages(xbar.Get(), parent);
}

// Returns 1 once there is a capture filter, even if it offers no pages, because ShowPages reports
// nothing back.
int CVideoCaptureWin::ShowPropertyPage(HWND parent) {
  if (!m_capFilter) return 0;
  ShowPages(m_capFilter, parent);
  return 1;
}

bool CVideoCaptureWin::FindColorAmp(IAMVideoProcAmp** amp) {
  if (FindInterface(IID_IAMVideoProcAmp, (void**)amp, L"IID_IAMVideoProcAmp") == 0 && *amp) return true;
  WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetVideoColor stmid[%d] Find IAMVideoProcAmp Interface failed!\n",
             m_stmid);
  return false;
}

// The value is a percentage, spread linearly over the device's own range. With a range of -64 to
// 64, 75 gives -64 + 128 * 75 / 100 = 32. A selector outside 1 to 5 takes the reset path at the
// end, and the value must be within 0 to 100 there too.
int CVideoCaptureWin::SetVideoColor(int which, int value) {
  if ((unsigned)value > 100) return 0;
  ComRef<IAMVideoProcAmp> amp;
  if (!FindColorAmp(&amp)) return 0;
  long property = ProcAmpProperty(which);
  long mn = 0, mx = 0, step = 0, def = 0, flags = 0;
  if (property >= 0) {
    // A property the device does not support is skipped, and the method still returns 1.
    if (amp->GetRange(property, &mn, &mx, &step, &def, &flags) == S_OK) {
      // 64-bit so that a device's wide range cannot overflow the product.
      long long v = (long long)mn + ((long long)mx - mn) * value / 100;
      amp->Set(property, (long)v, VideoProcAmp_Flags_Manual);
    }
    return 1;
  }
  // Reset to the device's defaults; the third step restores gamma (its own range).
  static const long kReset[] = {VideoProcAmp_Brightness, VideoProcAmp_Hue, VideoProcAmp_Gamma,
                                VideoProcAmp_Saturation};
  for (long p : kReset) {
    if (SUCCEEDED(amp->GetRange(p, &mn, &mx, &step, &def, &flags)))
      amp->Set(p, def, VideoProcAmp_Flags_Manual);
  }
  return 1;
}

// The inverse of SetVideoColor: with a range of -64 to 64, a current 32 reads as 96 * 100 / 128 =
// 75. Both directions truncate, so a value may come back one lower: on 0 to 255, 50 is stored as
// 127 and reads as 49. When the device cannot be read the result is still 1 and *value is
// untouched.
int CVideoCaptureWin::GetVideoColor(int which, int* value) {
  ComRef<IAMVideoProcAmp> amp;
  if (!FindColorAmp(&amp)) return 0;
  long property = ProcAmpProperty(which);
  if (property < 0 || !value) return 0;
  long mn = 0, mx = 0, step = 0, def = 0, flags = 0;
  if (amp->GetRange(property, &mn, &mx, &step, &def, &flags) == S_OK) {
    long current = 0, currentFlags = 0;
    if (SUCCEEDED(amp->Get(property, &current, &currentFlags))) {
      // A range without width reads as 0 percent rather than dividing by zero.
      long long width = (long long)mx - mn;
      *value = width != 0 ? (int)(((long long)current - mn) * 100 / width) : 0;
    }
  }
  return 1;
}

int CVideoCaptureWin::ResetProperty() {
  ComRef<IAMVideoProcAmp> amp;
  if (FindInterface(IID_IAMVideoProcAmp, (void**)&amp, L"IID_IAMVideoProcAmp") != 0 || !amp) {
    // Emptied before its address is handed out again, so that the second lookup does not overwrite
    // a reference still held.
    amp.Reset();
    if (m_capFilter) m_capFilter->QueryInterface(IID_IAMVideoProcAmp, (void**)&amp);
  }
  if (!amp) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::ResetProperty stmid[%d] Failed to Find IAMVideoProcAmp Interface!\n",
               m_stmid);
    return 0;
  }
  static const long kOrder[] = {VideoProcAmp_Brightness, VideoProcAmp_Contrast, VideoProcAmp_Saturation,
                                VideoProcAmp_Gamma, VideoProcAmp_Hue};
  for (long p : kOrder) {
    long mn, mx, step, def, flags, current = 0, currentFlags = 0;
    if (amp->GetRange(p, &mn, &mx, &step, &def, &flags) != S_OK) continue;
    amp->Get(p, &current, &currentFlags);
    // Writes the present value back with the automatic flag, which hands the property to the
    // device's own regulation and does not return it to its default.
    amp->Set(p, current, VideoProcAmp_Flags_Auto);
  }
  return 1;
}

int CVideoCaptureWin::SetVideoStandard(int standard) {
  ComRef<IAMAnalogVideoDecoder> decoder;
  if (FindInterface(IID_IAMAnalogVideoDecoder, (void**)&decoder, L"IID_IAMAnalogVideoDecoder") != 0 || !decoder) {
    // The wish is recorded even without a decoder, as it is on the normal path below, so m_param
    // tells what was asked for and not what the device accepted.
    m_param.videoStandard = standard;
    return 0;
  }
  bool accepted = false;
  // An exception from the decoder ends the attempts as a failure (a guard for C++ exceptions
  // only, as in SetValidFormatForce).
  try {
    for (const StandardFamily& family : kFamilies) {
      if (family.standard != standard) continue;
      // Tries the family's formats from the lowest bit up and stops at the first the decoder
      // takes. Standard 2 tries 0x1, 0x2 and 0x4. A standard without a row tries nothing and ends
      // as a failure.
      for (int i = 0; i < family.count && !accepted; ++i)
        accepted = decoder->put_TVFormat(family.formats[i]) == S_OK;
    }
  } catch (...) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::SetVideoStandard stmid[%d] Occured exception when setting format!\n",
               m_stmid);
    accepted = false;
  }
  decoder.Reset();
  m_param.videoStandard = standard;
  return accepted ? 1 : 0;
}

int CVideoCaptureWin::GetVideoStandard(int* standard) {
  if (!standard) return 0;
  *standard = 0;
  ComRef<IAMAnalogVideoDecoder> decoder;
  if (FindInterface(IID_IAMAnalogVideoDecoder, (void**)&decoder, L"IID_IAMAnalogVideoDecoder") != 0 || !decoder)
    return 0;
  long format = 0;
  if (decoder->get_TVFormat(&format) != S_OK) return 0;
  // Read in the order NTSC, PAL, SECAM.
  static const int kReadOrder[] = {1, 0, 2};
  for (int k : kReadOrder) {
    // The entries of kReadOrder are row positions, not standard values. A format of 0x20 misses
    // the mask 0xF of row 1 and hits 0xFF0 of row 0, so the result is standard 1. A format outside
    // all masks leaves *standard at 0 and returns 0.
    if (format & kFamilies[k].mask) {
      *standard = kFamilies[k].standard;
      return 1;
    }
  }
  return 0;
}

}  // namespace WVideo
