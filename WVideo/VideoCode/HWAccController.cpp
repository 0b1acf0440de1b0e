/*
 * Counts hardware encoder and decoder claims in the host's configuration centre and grants one
 * only while the count stays within a limit. A claim raises the shared count through Increase and
 * yields a token, and giving it back runs through Decrease, which checks that token against the
 * centre in use. SetConfigCenter ties the two together: it returns the claims still held to the
 * old centre, then changes the token so that late give-backs do nothing. The two VIDEO_ functions
 * at the end set the limits, after comparing them with the host's stored value.
 */
#include "WVideo/VideoCode/HWAccController.h"

#include "WVideo/VideoLog.h"
#include "hostsdk/ConfigCenter.h"

#define HWACC_SOURCE WVIDEO_CODEC_SOURCE_DIR "HWAccController"

CHWAccController::CHWAccController()
    : m_configCenter(nullptr),
      m_maxEncoders(0),
      m_maxDecoders(0),
      m_heldEncoders(0),
      m_heldDecoders(0),
      m_centreToken(1) {}

CHWAccController::~CHWAccController() {}

// Adds first and compares afterwards, so the number tested already includes this claim. With a
// limit of 2 and a stored count of 2, the add gives 3, which is over the limit; the count goes
// back to 2 and the caller gets 0.
uint32_t CHWAccController::Increase(const char* key, uint32_t limit, bool encoder) {
  WBASELIB::WAutoLock hold(&m_lock);
  // Without a centre there is nowhere to count, so hardware is refused rather than granted
  // uncounted.
  if (!m_configCenter) return 0;
  uint32_t n = static_cast<uint32_t>(m_configCenter->AddInt64(key, 1));
  if (n > limit) {
    if (encoder)
      WVIDEO_LOG(HWACC_SOURCE,
                 "ERR:CHWAccController:IncreaseCurHWAccEncoder CurrentHWAccEncoder[%d] overflow!\n",
                 static_cast<int>(n));
    else
      WVIDEO_LOG(HWACC_SOURCE,
                 "ERR:CHWAccController:IncreaseCurHWAccDecoder CurrentHWAccDecoder[%d] overflow!\n",
                 static_cast<int>(n));
    m_configCenter->SubInt64(key, 1);
    return 0;
  }
  if (encoder)
    WVIDEO_LOG(HWACC_SOURCE,
               "INF:CHWAccController:IncreaseCurHWAccEncoderline CurrentHWAccEncoder[%d].\n",
               static_cast<int>(n));
  else
    WVIDEO_LOG(HWACC_SOURCE,
               "INF:CHWAccController:IncreaseCurHWAccDecoder CurrentHWAccDecoder[%d].\n",
               static_cast<int>(n));
  // Remembered apart from the host's count, so that SetConfigCenter can return just this
  // controller's share.
  ++(encoder ? m_heldEncoders : m_heldDecoders);
  // The token is never 0, so it also serves as the success value.
  return m_centreToken;
}

void CHWAccController::Decrease(const char* key, bool encoder, uint32_t token) {
  WBASELIB::WAutoLock hold(&m_lock);
  if (!m_configCenter) return;
  // A claim made under token 1 and returned after a switch to token 2 stops here. Token 0 skips
  // the comparison and acts on the current centre.
  if (token != 0 && token != m_centreToken) return;  // given back when its centre went
  uint32_t& held = encoder ? m_heldEncoders : m_heldDecoders;
  // The counter is unsigned: going below 0 would wrap to 4294967295, and GiveBackHeld would then
  // loop that many times.
  if (held > 0) --held;
  int32_t n = static_cast<int32_t>(m_configCenter->SubInt64(key, 1));
  if (encoder)
    WVIDEO_LOG(HWACC_SOURCE,
               "INF:CHWAccController:DecreaseCurHWAccEncoder CurrentHWAccEncoder[%d].\n", n);
  else
    WVIDEO_LOG(HWACC_SOURCE,
               "INF:CHWAccEncodeControl:DecreaseCurHWAccDecoder CurrentHWAccDecoder[%d].\n", n);
  // Keeps the stored count from staying negative: a count of 0 drops to -1 and is raised to 0
  // again.
  if (n < 0) m_configCenter->AddInt64(key, 1);
}

// The token is reduced to 1 or 0 here, which is why the matching Decrease call passes token 0.
int CHWAccController::IncreaseCurHWAccEncoder() { return ClaimEncoder() != 0 ? 1 : 0; }

int CHWAccController::IncreaseCurHWAccDecoder() { return ClaimDecoder() != 0 ? 1 : 0; }

void CHWAccController::DecreaseCurHWAccEncoder() { Decrease(CONFIG_KEY_GPU_ENC_NUM, true, 0); }

void CHWAccController::DecreaseCurHWAccDecoder() { Decrease(CONFIG_KEY_GPU_DEC_NUM, false, 0); }

uint32_t CHWAccController::ClaimEncoder() {
  return Increase(CONFIG_KEY_GPU_ENC_NUM, m_maxEncoders, true);
}

uint32_t CHWAccController::ClaimDecoder() {
  return Increase(CONFIG_KEY_GPU_DEC_NUM, m_maxDecoders, false);
}

void CHWAccController::GiveBackEncoder(uint32_t token) {
  // A refused claim has token 0 and must stop here, because Decrease would read 0 as a claim on
  // the current centre and lower a count that was never raised.
  if (token) Decrease(CONFIG_KEY_GPU_ENC_NUM, true, token);
}

void CHWAccController::GiveBackDecoder(uint32_t token) {
  if (token) Decrease(CONFIG_KEY_GPU_DEC_NUM, false, token);
}

// Under the lock, with the centre still set.
void CHWAccController::GiveBackHeld(const char* key, uint32_t* held, const char* kind) {
  if (*held == 0) return;
  WVIDEO_LOG(HWACC_SOURCE, "INF:CHWAccController::SetConfigCenter give back %d hw-acc-%s claims.\n",
             static_cast<int>(*held), kind);
  // Returns the claims one at a time with the same floor at zero as Decrease, and leaves *held at
  // 0.
  for (; *held > 0; --*held)
    if (m_configCenter->SubInt64(key, 1) < 0) m_configCenter->AddInt64(key, 1);
}

void CHWAccController::SetMaxHWAccEncoder(int n) {
  WBASELIB::WAutoLock hold(&m_lock);
  WVIDEO_LOG(HWACC_SOURCE,
             "INF:CHWAccController::SetMaxHWAccEncoder Set max hw-acc-encoder:%d, previous:%d.\n",
             n, static_cast<int>(m_maxEncoders));
  // Claims already granted stay valid when the limit drops; the new value matters only to later
  // calls of Increase.
  m_maxEncoders = static_cast<uint32_t>(n);
}

void CHWAccController::SetMaxHWAccDecoder(int n) {
  WBASELIB::WAutoLock hold(&m_lock);
  WVIDEO_LOG(HWACC_SOURCE,
             "INF:CHWAccController::SetMaxHWAccDecoder Set max hw-acc-decoder:%d, previous:%d.\n",
             n, static_cast<int>(m_maxDecoders));
  m_maxDecoders = static_cast<uint32_t>(n);
}

uint32_t CHWAccController::GetMaxHWAccEncoder() {
  WBASELIB::WAutoLock hold(&m_lock);
  return m_maxEncoders;
}

uint32_t CHWAccController::GetMaxHWAccDecoder() {
  WBASELIB::WAutoLock hold(&m_lock);
  return m_maxDecoders;
}

int CHWAccController::IsUnSupportedEncCodecID(int codecId) {
  WBASELIB::WAutoLock hold(&m_lock);
  return m_unsupportedEnc.count(codecId) ? 1 : 0;
}

int CHWAccController::IsUnSupportedDecCodecID(int codecId) {
  WBASELIB::WAutoLock hold(&m_lock);
  return m_unsupportedDec.count(codecId) ? 1 : 0;
}

void CHWAccController::SetUnSupportedEncCodecID(int codecId) {
  WVIDEO_LOG(HWACC_SOURCE, "INF:CHWAccController:SetUnSupportedEncCodecID codecId[%d].\n",
             codecId);
  WBASELIB::WAutoLock hold(&m_lock);
  m_unsupportedEnc.insert(codecId);
}

void CHWAccController::SetConfigCenter(ConfigCenter* center) {
  WBASELIB::WAutoLock hold(&m_lock);
  // Setting the same centre again must change nothing, or tokens still in use would go stale.
  if (center == m_configCenter) return;
  // The host's counts must not stay raised by codecs whose claims can no longer reach it.
  if (m_configCenter) {
    // Has to run before m_configCenter is replaced, since GiveBackHeld works on that member. The
    // old centre must therefore still be alive during this call.
    GiveBackHeld(CONFIG_KEY_GPU_ENC_NUM, &m_heldEncoders, "encoder");
    GiveBackHeld(CONFIG_KEY_GPU_DEC_NUM, &m_heldDecoders, "decoder");
  }
  m_heldEncoders = 0;
  m_heldDecoders = 0;
  // Skips 0 when the counter wraps, because 0 means a refused claim.
  if (++m_centreToken == 0) m_centreToken = 1;
  m_configCenter = center;
}

ConfigCenter* CHWAccController::GetConfigCenter() {
  WBASELIB::WAutoLock hold(&m_lock);
  return m_configCenter;
}

namespace {

// A stored value that is not n wins: the configured limit is the host's to set. A stored
// value with any of its high 32 bits set is no limit at all; it is refused like any other
// differing value (never cut to its low word, which could grant hardware the host did not
// mean to), and logged, since the host's configuration is wrong.
bool StoredLimitDiffers(const char* key, int n, const char* setter) {
  ConfigCenter* center = g_HWAccController.GetConfigCenter();
  if (!center) return false;
  int64_t v = 0;
  // With no readable stored value there is nothing to differ from, and the caller's limit is
  // accepted.
  if (!center->GetInt64(key, &v)) return false;
  uint32_t high = static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32);
  uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(v));
  if (high != 0)
    WVIDEO_LOG(HWACC_SOURCE,
               "ERR:%s configured limit high[0x%08X] low[0x%08X] does not fit 32 bits, refused.\n",
               setter, static_cast<unsigned>(high), static_cast<unsigned>(low));
  // For n = 4, a stored 4 is accepted and a stored 8 differs. A stored 0x100000004 differs too,
  // although its low word is 4.
  return high != 0 || static_cast<int32_t>(low) != n;
}

}  // namespace

void VIDEO_SetMaxHWAccEncoder(int n) {
  // On a difference the controller keeps the limit it had before.
  if (StoredLimitDiffers(CONFIG_KEY_GPU_ENC_NUM, n, "VIDEO_SetMaxHWAccEncoder")) return;
  g_HWAccController.SetMaxHWAccEncoder(n);
}

void VIDEO_SetMaxHWAccDecoder(int n) {
  if (StoredLimitDiffers(CONFIG_KEY_GPU_DEC_NUM, n, "VIDEO_SetMaxHWAccDecoder")) return;
  g_HWAccController.SetMaxHWAccDecoder(n);
}
