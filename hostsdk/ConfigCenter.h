// The host's configuration-centre component: values under text keys, and a running count
// under the same keys, kept apart from the values. COM style: stdcall, object first. Slot
// positions are the contract; unused slots are Reserved placeholders.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <cstdint>

// {99DF8337-2157-4758-8C09-6C085FEF54EE}
static const GUID IID_ConfigCenter =
    {0x99DF8337, 0x2157, 0x4758, {0x8C, 0x09, 0x6C, 0x08, 0x5F, 0xEF, 0x54, 0xEE}};

// Keys the video library reads.
#define CONFIG_KEY_GPU_DEC_NUM "orlund.video.gpu.dec.num"  // value: decoder limit; count: open
#define CONFIG_KEY_GPU_ENC_NUM "orlund.video.gpu.enc.num"  // value: encoder limit; count: open
#define CONFIG_KEY_H265 "orlund.codec.video.h265"          // value: nonzero allows H.265

struct ConfigCenter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved11() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved12() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved13() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved14() = 0;
  // Nonzero and *out written when the key holds a value (its low 32 bits).
  virtual int32_t STDMETHODCALLTYPE GetInt(const char* key, int32_t* out) = 0;  // 15
  virtual HRESULT STDMETHODCALLTYPE Reserved16() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved17() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved18() = 0;
  // Nonzero and *out written when the key holds a value.
  virtual int32_t STDMETHODCALLTYPE GetInt64(const char* key, int64_t* out) = 0;  // 19
  virtual HRESULT STDMETHODCALLTYPE Reserved20() = 0;
  // The key's count after adding / subtracting delta. Callers read the low 32 bits.
  virtual int64_t STDMETHODCALLTYPE AddInt64(const char* key, int64_t delta) = 0;  // 21
  virtual int64_t STDMETHODCALLTYPE SubInt64(const char* key, int64_t delta) = 0;  // 22
};
