// The capture driver's device functions: enumeration of the system's video input devices into
// the process-wide device table, the table's flat operations, and binding a device by index.
#include <new>
#include <string.h>

#include "WVideo/DSCapture.h"
#include "WVideo/DSCaptureCommon.h"
#include "WVideo/VideoDevResMgr.h"

namespace WVideo {

// Shared by all capture objects and null until InitDevicesInfo succeeds, which is why the
// functions below test it before use.
CVideoDevMgr* CVideoCaptureWin::s_devMgr = nullptr;

namespace {

// Sizes the array that SetLocalDevicesInfo fills and is also the bound its loop checks before
// writing a record.
const int kMaxEnumerated = 64;

}  // namespace

// Reads one text property. The caller must have initialised v, since it is cleared first; that
// lets one variant serve several reads in a row. On S_OK v holds non-null text that the caller
// must clear. On failure v is empty, and a successful read of another type or of null text becomes
// E_FAIL.
HRESULT ReadBagText(IPropertyBag* bag, const wchar_t* name, VARIANT* v) {
  VariantClear(v);
  VariantInit(v);
  // A bag that fails leaves the variant as it was given: null text, so nothing is freed twice.
  v->vt = VT_BSTR;
  v->bstrVal = nullptr;
  HRESULT hr = bag->Read(name, v, nullptr);
  if (hr == S_OK && v->vt == VT_BSTR && v->bstrVal) return S_OK;
  VariantClear(v);
  VariantInit(v);
  return hr == S_OK ? E_FAIL : hr;
}

namespace {

// At most 255 units, the rest of the field zero.
void CopyField(wchar_t (&to)[256], const wchar_t* from) {
  // wcsncpy adds no terminator when the source has 255 characters or more. Zeroing the field first
  // and leaving its last unit alone guarantees one.
  memset(to, 0, sizeof(to));
  if (from) wcsncpy(to, from, 255);
}

}  // namespace

// Only the first successful call enumerates the devices. Later calls return at once with the table
// as it stands, and UpdateDevicesInfo is the way to refresh it.
int CVideoCaptureWin::InitDevicesInfo() {
  if (s_devMgr) return 1;
  s_devMgr = CVideoDevMgr::GetInstance();
  if (!s_devMgr) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::InitDevicesInfo Fail!\n");
    return 0;
  }
  // The result is not examined: a system without a camera still counts as initialised, with the
  // table manager in place for devices added by hand.
  SetLocalDevicesInfo();
  return 1;
}

// Returns 0 whatever the enumeration gave, so the result says nothing about success, unlike the 1
// or 0 of its neighbours.
int CVideoCaptureWin::UpdateDevicesInfo() {
  SetLocalDevicesInfo();
  return 0;
}

int CVideoCaptureWin::ClearDevicesInfo() {
  if (s_devMgr) s_devMgr->ClearDevicesInfo();
  return 1;
}

int CVideoCaptureWin::SetMaxNumVideoCapDevices(int n) {
  if (!s_devMgr) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetMaxNumVideoCapDevices Failed!\n");
    return 0;
  }
  return s_devMgr->SetMaxNumVideoCapDevices((uint32_t)n);
}

// The table reports success as any value of 0 or above. This wrapper, like DelDevicesInfo, turns
// that into 1, and turns a missing table or a negative result into 0.
int CVideoCaptureWin::AddDevicesInfo(VideoDeviceInfo* info) {
  if (!info) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::AddDevicesInfo args err!\n");
    return 0;
  }
  if (s_devMgr && s_devMgr->AddDevicesInfo(info) >= 0) return 1;
  WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::AddDevicesInfo Fail!\n");
  return 0;
}

int CVideoCaptureWin::DelDevicesInfo(VideoDeviceInfo* info) {
  if (!info) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::DelDevicesInfo args err!\n");
    return 0;
  }
  if (s_devMgr && s_devMgr->DelDevicesInfo(info) >= 0) return 1;
  WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::DelDevicesInfo Fail!\n");
  return 0;
}

// Here 0 is success and -1 failure, the reverse of the 1 and 0 used by most functions around it. A
// size of 0 is refused as a bad argument, a negative one by the test before the table call.
int CVideoCaptureWin::GetDevicesName(int deviceIndex, wchar_t* name, int size) {
  if (!name || size == 0) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::GetDevicesName Args[%p,%d] error!\n", name, size);
    return -1;
  }
  if (!s_devMgr) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::GetDevicesName video device manager is null!\n");
    return -1;
  }
  // A negative size would become a huge unsigned bound for the table's copy.
  if (size > 0 && s_devMgr->GetDevicesName(deviceIndex, name, (uint32_t)size) >= 0) return 0;
  WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::GetDevicesName get device name[id:%d] fail!\n",
             deviceIndex);
  return -1;
}

int CVideoCaptureWin::GetDevicesInfo(VideoDeviceInfo* array, int count) {
  if (!s_devMgr || !array || count <= 0) return 0;
  return s_devMgr->GetDevicesInfo(array, (uint32_t)count);
}

int CVideoCaptureWin::GetDevicesCount() {
  return s_devMgr ? s_devMgr->GetDevicesCount() : 0;
}

int CVideoCaptureWin::MatchDevicesInfo(int deviceIndex, const wchar_t* text, int size) {
  if (s_devMgr && s_devMgr->MatchDevicesInfo((uint32_t)deviceIndex, text, (uint32_t)size) >= 0)
    return 1;
  WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::MatchDevicesInfo Fail!\n");
  return 0;
}

// Gathers all records first and passes them to the table in one call. COM must be initialised on
// the calling thread, or the device enumerator cannot be created and the table is left as it was.
int CVideoCaptureWin::SetLocalDevicesInfo() {
  // 64 records of 1552 bytes: too large for a streaming thread's stack, so from the heap.
  VideoDeviceInfo* found = new (std::nothrow) VideoDeviceInfo[kMaxEnumerated];
  if (!found) return 0;
  memset(found, 0, sizeof(VideoDeviceInfo) * kMaxEnumerated);
  ComRef<ICreateDevEnum> devEnum;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                                (void**)&devEnum);
  if (hr != S_OK || !devEnum) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:<CVideoCaptureWin::SetLocalDevicesInfo>,create sytem device enum failed!\n");
    delete[] found;
    return 0;
  }
  ComRef<IEnumMoniker> monikers;
  hr = devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
  // An empty category is reported as S_FALSE with a null enumerator, hence the comparison with
  // S_OK and not FAILED. This case tells the table that there are no devices, while a failure to
  // create the device enumerator above leaves it alone.
  if (hr != S_OK || !monikers) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::SetLocalDevicesInfo Create class enumerator failed, Should No Device!\n");
    if (s_devMgr) s_devMgr->UpdateDevicesInfo(nullptr, 0);
    delete[] found;
    return 0;
  }
  monikers->Reset();
  int n = 0;
  for (;;) {
    ComRef<IMoniker> moniker;
    if (monikers->Next(1, &moniker, nullptr) != S_OK || !moniker) break;
    // Beyond 64 devices the rest are walked to the end without being read, so no write can pass
    // the end of found.
    if (n >= kMaxEnumerated) continue;
    ComRef<IPropertyBag> bag;
    if (moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, (void**)&bag) != S_OK || !bag)
      continue;
    // The slot is claimed only by the ++n at the end of the pass. A device skipped before that
    // leaves no gap, and the next one uses the same slot.
    VideoDeviceInfo& record = found[n];
    VARIANT v;
    VariantInit(&v);
    if (ReadBagText(bag.Get(), L"FriendlyName", &v) != S_OK) {
      WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetLocalDevicesInfo get FriendlyName failed!\n");
      VariantClear(&v);
      continue;
    }
    CopyField(record.friendlyName, v.bstrVal);
    // This read frees the text from the previous one, so the friendly name has to be copied out
    // before it.
    if (ReadBagText(bag.Get(), L"DevicePath", &v) == S_OK) {
      CopyField(record.devicePath, v.bstrVal);
    } else {
      WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::SetLocalDevicesInfo get DevicePath failed!\n");
      // The friendly name stands in for a missing path. GetDefaultCapDevice falls back in the same
      // way when it looks a device up, so the two must be changed together.
      CopyField(record.devicePath, record.friendlyName);
    }
    if (ReadBagText(bag.Get(), L"Description", &v) == S_OK) {
      CopyField(record.description, v.bstrVal);
    } else {
      WVIDEO_LOG(DSCAP_SOURCE, "WAR:CVideoCaptureWin::SetLocalDevicesInfo get Description failed!\n");
    }
    VariantClear(&v);
    ++n;
  }
  monikers.Reset();
  if (s_devMgr) s_devMgr->UpdateDevicesInfo(found, (uint32_t)n);
  delete[] found;
  return 1;
}

// The index refers to the device table, not to the position in the enumeration: each device's text
// is offered to the table to find the one at that index. Without a table nothing matches and the
// result is 0. On success the caller owns the reference in *out; on failure *out is null.
int CVideoCaptureWin::GetDefaultCapDevice(int deviceIndex, int, IBaseFilter** out) {
  if (!out) {
    WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::GetDefaultCapDevice stmid[%d] ppCap is NULL.\n",
               m_stmid);
    return 0;
  }
  *out = nullptr;
  ComRef<ICreateDevEnum> devEnum;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                                (void**)&devEnum);
  if (hr != S_OK || !devEnum) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::GetDefaultCapDevice stmid[%d] Failed to create system device enum!\n",
               m_stmid);
    return 0;
  }
  ComRef<IEnumMoniker> monikers;
  hr = devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
  if (hr != S_OK || !monikers) {
    WVIDEO_LOG(DSCAP_SOURCE,
               "ERR:CVideoCaptureWin::GetDefaultCapDevice stmid[%d] Failed to create class enumerator!\n",
               m_stmid);
    return 0;
  }
  monikers->Reset();
  bool bound = false;
  while (!bound) {
    ComRef<IMoniker> moniker;
    if (monikers->Next(1, &moniker, nullptr) != S_OK || !moniker) break;
    ComRef<IPropertyBag> bag;
    hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, (void**)&bag);
    if (hr != S_OK || !bag) {
      WVIDEO_LOG(DSCAP_SOURCE, "ERR:CVideoCaptureWin::GetDefaultCapDevice stmid[%d] BindToStorage,hr[0x%x].\n",
                 m_stmid, (unsigned)hr);
      continue;
    }
    VARIANT v;
    VariantInit(&v);
    hr = ReadBagText(bag.Get(), L"DevicePath", &v);
    if (hr != S_OK) {
      WVIDEO_LOG(DSCAP_SOURCE,
                 "WAR:CVideoCaptureWin::GetDefaultCapDevice stmid[%d] pBag read DevicePath fail,hr[0x%x].\n",
                 m_stmid, (unsigned)hr);
      // The same variant is used again; ReadBagText has left it empty after the failed read. A
      // device with neither text cannot be matched and is skipped.
      hr = ReadBagText(bag.Get(), L"FriendlyName", &v);
      if (hr != S_OK) {
        WVIDEO_LOG(DSCAP_SOURCE,
                   "WAR:CVideoCaptureWin::GetDefaultCapDevice stmid[%d] pBag read FriendlyName fail,hr[0x%x].\n",
                   m_stmid, (unsigned)hr);
        VariantClear(&v);
        continue;
      }
    }
    // Points into v, so v may be cleared only after the match below is done.
    const wchar_t* text = v.bstrVal;
    if (text && s_devMgr &&
        s_devMgr->MatchDevicesInfo((uint32_t)deviceIndex, text, (uint32_t)wcslen(text)) == 0) {
      hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)out);
      if (hr == S_OK && *out) {
        bound = true;
      } else {
        // A success code other than S_OK may still come with a filter. It is released here so that
        // a failed bind leaves the caller nothing to free, and the loop goes on to the next
        // device.
        if (*out) (*out)->Release();
        *out = nullptr;
        if (FAILED(hr))
          WVIDEO_LOG(DSCAP_SOURCE,
                     "ERR:CVideoCaptureWin::GetDefaultCapDevice stmid[%d] Failed To BindToObject IBaseFilter,hr[0x%x].\n",
                     m_stmid, (unsigned)hr);
      }
    }
    VariantClear(&v);
  }
  return bound ? 1 : 0;
}

}  // namespace WVideo
