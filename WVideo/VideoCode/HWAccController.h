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

  // A claim as a codec handle keeps it: the token (0 when refused) names the configuration
  // centre it was made on. Claims still held when the centre changes are given back to the
  // old centre at once, so a token of an earlier centre gives nothing back a second time.
  uint32_t ClaimEncoder();
  uint32_t ClaimDecoder();
  void GiveBackEncoder(uint32_t token);
  void GiveBackDecoder(uint32_t token);

  void SetMaxHWAccEncoder(int n);
  void SetMaxHWAccDecoder(int n);
  uint32_t GetMaxHWAccEncoder();
  uint32_t GetMaxHWAccDecoder();

  int IsUnSupportedEncCodecID(int codecId);
  int IsUnSupportedDecCodecID(int codecId);
  void SetUnSupportedEncCodecID(int codecId);

  // Not owned: the library hands it over at initialisation and clears it at release. The
  // claims still held on the centre being replaced are given back to it first.
  void SetConfigCenter(ConfigCenter* center);
  ConfigCenter* GetConfigCenter();

 private:
  uint32_t Increase(const char* key, uint32_t limit, bool encoder);
  // token 0: a claim on the current centre.
  void Decrease(const char* key, bool encoder, uint32_t token);
  void GiveBackHeld(const char* key, uint32_t* held, const char* kind);

  WBASELIB::WLock m_lock;
  ConfigCenter* m_configCenter;
  uint32_t m_maxEncoders;
  uint32_t m_maxDecoders;
  uint32_t m_heldEncoders;  // claims granted on the current centre and not yet given back
  uint32_t m_heldDecoders;
  uint32_t m_centreToken;   // nonzero; changes with every new centre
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
