// Limits of hardware encoders and decoders open at once in the process. The counts live in
// the host's configuration centre under the two GPU keys; the controller adds the limits,
// the claim-compare-take-back step under its lock, and the codec ids for which hardware is
// no longer to be tried.
#pragma once

#include <cstdint>
#include <set>

#include "base/WLock.h"

struct ConfigCenter;

class CHWAccController {
 public:
  CHWAccController();
  ~CHWAccController();
  CHWAccController(const CHWAccController&) = delete;
  CHWAccController& operator=(const CHWAccController&) = delete;

  // 1 granted (the claim is held until the matching Decrease), 0 refused (nothing held).
  int IncreaseCurHWAccEncoder();
  int IncreaseCurHWAccDecoder();
  void DecreaseCurHWAccEncoder();
  void DecreaseCurHWAccDecoder();

  void SetMaxHWAccEncoder(int n);
  void SetMaxHWAccDecoder(int n);
  uint32_t GetMaxHWAccEncoder();
  uint32_t GetMaxHWAccDecoder();

  int IsUnSupportedEncCodecID(int codecId);
  int IsUnSupportedDecCodecID(int codecId);
  void SetUnSupportedEncCodecID(int codecId);

  // Not owned: the library hands it over at initialisation and clears it at release.
  void SetConfigCenter(ConfigCenter* center);
  ConfigCenter* GetConfigCenter();

 private:
  int Increase(const char* key, uint32_t limit, bool encoder);
  void Decrease(const char* key, bool encoder);

  WBASELIB::WLock m_lock;
  ConfigCenter* m_configCenter;
  uint32_t m_maxEncoders;
  uint32_t m_maxDecoders;
  std::set<int> m_unsupportedEnc;
  std::set<int> m_unsupportedDec;
};

// The process's controller, built when the module loads.
extern CHWAccController g_HWAccController;

extern "C" {
// A limit stored in the configuration centre under the key wins over the caller's.
void VIDEO_SetMaxHWAccEncoder(int n);
void VIDEO_SetMaxHWAccDecoder(int n);
}
