#include "WVideo/VideoParamScale.h"

#include <cmath>

#include "WVideo/VideoLog.h"

namespace WVideo {

namespace {
const char kSource[] = WVIDEO_SOURCE_DIR "VideoParamScale";

const int kClassCount = 7;
const int kStepCount = 7;
const uint16_t kClassSize[kClassCount][2] = {{320, 240},  {480, 360},  {640, 480}, {800, 600},
                                             {1280, 720}, {1440, 900}, {1920, 1080}};
const uint16_t kStepRate[kStepCount] = {5, 10, 15, 18, 20, 25, 30};
// kbit/s by size class and frame-rate step.
const uint16_t kBitRateTable[kClassCount][kStepCount] = {
    {50, 100, 150, 180, 200, 250, 300},       {87, 173, 261, 314, 346, 434, 521},
    {120, 240, 360, 432, 460, 600, 720},      {187, 375, 563, 675, 700, 900, 1125},
    {239, 479, 719, 863, 900, 1100, 1400},    {384, 768, 1153, 1383, 1537, 1921, 2305},
    {480, 960, 1440, 1728, 1920, 2400, 3000}};

const uint32_t kMinWindowArea = 320 * 240;
const uint16_t kMaxSide = 2040;

uint32_t Area(uint16_t w, uint16_t h) { return static_cast<uint32_t>(w) * h; }
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

VideoParamScale::VideoParamScale()
    : m_streamId(-1),
      m_profile(1),
      m_user{1920, 1080, 30, 0, 3000000},
      m_cur(m_user),
      m_wndWidth(1920),
      m_wndHeight(1080),
      m_highStep(kStepCount - 1),
      m_lowStep(0),
      m_limitClass(kClassCount - 1),
      m_maxBitRate(0),
      m_minBitRate(80000),
      m_curClass(kClassCount - 1),
      m_notify(nullptr) {
  UpdateProfile();
  m_cur = m_user;
}

VideoParamScale::~VideoParamScale() = default;

int VideoParamScale::SizeClass(uint32_t area) {
  if (area > 1296000) return 6;
  if (area > 921600) return 5;
  if (area > 480000) return 4;
  if (area > 307200) return 3;
  if (area > 172800) return 2;
  if (area > 76800) return 1;
  return 0;
}

int VideoParamScale::FrameRateStep(uint16_t rate) const {
  for (int step = 0; step < kStepCount; ++step)
    if (rate <= kStepRate[step]) return step;
  WVIDEO_LOG(kSource, "unsupport fps ,stmid[%d] wFps[%d].", m_streamId, static_cast<int>(rate));
  return -1;
}

uint32_t VideoParamScale::AlignUp(uint32_t reference, uint32_t value) {
  uint32_t step = reference / 8;
  if (step == 0) step = 1;  // a shape under 8 pixels has no eighths
  return static_cast<uint32_t>(std::ceil(static_cast<double>(value) / step)) * step;
}

void VideoParamScale::FitArea(uint16_t areaWidth, uint16_t areaHeight, uint16_t shapeWidth,
                              uint16_t shapeHeight, uint16_t* outWidth, uint16_t* outHeight) {
  *outWidth = *outHeight = 0;
  if (!areaWidth || !areaHeight || !shapeWidth || !shapeHeight) return;
  double area = static_cast<double>(areaWidth) * areaHeight;
  double s = std::sqrt(static_cast<double>(shapeWidth) / shapeHeight * area);
  uint32_t w = AlignUp(shapeWidth, static_cast<uint32_t>(s));
  uint32_t h = AlignUp(shapeHeight, static_cast<uint32_t>(area / s));
  w &= ~7u;
  h &= ~7u;
  *outWidth = static_cast<uint16_t>(w < kMaxSide ? w : kMaxSide);
  *outHeight = static_cast<uint16_t>(h < kMaxSide ? h : kMaxSide);
}

uint32_t VideoParamScale::TableBitRate(int sizeClass, int step) {
  return kBitRateTable[Clamp(sizeClass, 0, kClassCount - 1)][Clamp(step, 0, kStepCount - 1)] * 1000u;
}

uint32_t VideoParamScale::ComputeBitRate() const {
  double a = Area(m_cur.width, m_cur.height);
  double user = Area(m_user.width, m_user.height);
  uint32_t b = m_user.bitRate;
  if (a <= 0 || user <= 0) return b;  // no picture: keep what the caller asked for
  double ln3 = std::log(3.0);
  uint32_t grown = static_cast<uint32_t>(10000.0 * std::pow(2.0, std::log(a / 76800.0) / ln3));
  uint64_t capWide = static_cast<uint64_t>(grown) * m_cur.frameRate;
  uint32_t cap = capWide < b ? static_cast<uint32_t>(capWide) : b;
  double scaledD = b / std::pow(2.0, std::log(user / a) / ln3);
  int32_t scaled = scaledD >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(scaledD);
  return scaled > static_cast<int32_t>(cap) ? static_cast<uint32_t>(scaled) : cap;
}

void VideoParamScale::NotifyRange() {
  if (m_notify) m_notify->OnBitRateRange(m_minBitRate, m_maxBitRate, Adaptive() ? 1 : 0);
}

void VideoParamScale::UpdateProfile() {
  int userStep = 0;
  if (m_profile != 0) {
    userStep = FrameRateStep(m_user.frameRate);
    // Above 30 fps there is no step: such a rate is paced as 30.
    if (userStep < 0) userStep = kStepCount - 1;
  }
  switch (m_profile) {
    case 0: m_lowStep = 0; m_highStep = 6; break;
    case 1: m_lowStep = 1; m_highStep = userStep; break;
    case 2: m_lowStep = 1; m_highStep = userStep < 4 ? userStep : 4; break;
    default: m_lowStep = 1; m_highStep = userStep < 2 ? userStep : 2; break;
  }
  uint32_t wndArea = Area(m_wndWidth, m_wndHeight);
  uint32_t userArea = Area(m_user.width, m_user.height);
  m_limitClass = SizeClass(wndArea < userArea ? wndArea : userArea);
  uint32_t max = TableBitRate(m_limitClass, m_highStep);
  if (max != m_maxBitRate) {
    m_maxBitRate = max;
    NotifyRange();
  }
  if (m_curClass > m_limitClass) m_curClass = m_limitClass;
}

void VideoParamScale::SelectSize() {
  int lo = m_lowStep;
  int hi = m_highStep < 5 ? m_highStep : 5;
  uint32_t b = m_cur.bitRate;
  if (b < TableBitRate(m_curClass, lo)) {
    while (m_curClass > 0 && b < TableBitRate(m_curClass, lo)) --m_curClass;
  } else if (b > TableBitRate(m_curClass, hi) && m_curClass < kClassCount - 1) {
    while (m_curClass < m_limitClass && b > TableBitRate(m_curClass, hi)) ++m_curClass;
  }
  uint16_t tw = kClassSize[m_curClass][0];
  uint16_t th = kClassSize[m_curClass][1];
  if (Area(tw, th) > Area(m_user.width, m_user.height)) {
    tw = m_user.width;
    th = m_user.height;
  }
  FitArea(tw, th, m_user.width, m_user.height, &m_cur.width, &m_cur.height);
}

void VideoParamScale::SelectFrameRate() {
  int passed = -1;
  for (int step = m_lowStep; step <= m_highStep && TableBitRate(m_curClass, step) <= m_cur.bitRate;
       ++step)
    passed = step;
  m_cur.frameRate = kStepRate[passed >= 0 ? passed : Clamp(m_lowStep, 0, kStepCount - 1)];
}

void VideoParamScale::SetProfile(int profile) {
  WVIDEO_LOG(kSource, "set profile,stmid[%d] prfile[%d].", m_streamId, profile);
  if (profile < 0 || profile > 3) return;
  if (static_cast<uint32_t>(profile) == m_profile) return;
  m_profile = static_cast<uint32_t>(profile);
  UpdateProfile();
  NotifyRange();
}

void VideoParamScale::SetUserEncParam(const VideoScaleParam* param) {
  if (!param) return;
  uint32_t before = m_cur.bitRate;
  m_user = *param;
  WVIDEO_LOG(kSource, "userEncParam stmid[%d] w[%d] h[%d] fsp[%d]\n", m_streamId,
             static_cast<int>(m_user.width), static_cast<int>(m_user.height),
             static_cast<int>(m_user.frameRate));
  m_user.width &= ~7u;
  m_user.height &= ~7u;
  if (!Adaptive()) {
    m_cur = m_user;
    if (Area(m_wndWidth, m_wndHeight) < Area(m_user.width, m_user.height)) {
      FitArea(m_wndWidth, m_wndHeight, m_user.width, m_user.height, &m_cur.width, &m_cur.height);
      m_cur.bitRate = ComputeBitRate();
    }
    return;
  }
  UpdateProfile();
  // Adaptive profiles: the bitrate is the network's to set (SetBitRate). Until it does, the
  // caller's bitrate gives way to the table maximum for the size and rate asked for, so the
  // stream starts at the best the profile allows and only the network lowers it.
  m_cur.bitRate = m_maxBitRate;
  SelectSize();
  m_curClass = SizeClass(Area(m_cur.width, m_cur.height));
  SelectFrameRate();
  if (m_cur.bitRate != before && m_notify) m_notify->OnBitRateChanged(m_cur.bitRate);
}

void VideoParamScale::SetWndSize(uint16_t width, uint16_t height) {
  if (Area(width, height) < kMinWindowArea) {
    width = 320;
    height = 240;
  }
  if (width == m_wndWidth && height == m_wndHeight) return;
  WVIDEO_LOG(kSource, "SetWndSize stmid[%d] w[%d] h[%d]\n", m_streamId, static_cast<int>(width),
             static_cast<int>(height));
  m_wndWidth = width;
  m_wndHeight = height;
  uint32_t oldMax = m_maxBitRate;
  uint32_t oldCur = m_cur.bitRate;
  if (!Adaptive()) {
    if (Area(m_wndWidth, m_wndHeight) > Area(m_user.width, m_user.height)) {
      m_cur = m_user;
    } else {
      FitArea(m_wndWidth, m_wndHeight, m_user.width, m_user.height, &m_cur.width, &m_cur.height);
      m_cur.bitRate = ComputeBitRate();
    }
    return;
  }
  UpdateProfile();
  // A bitrate that sat at the old maximum was not held down by the network: it follows the
  // new maximum up as well as down.
  if (m_cur.bitRate > m_maxBitRate || m_cur.bitRate == oldMax) {
    m_cur.bitRate = m_maxBitRate;
    SelectSize();
    SelectFrameRate();
  }
  if (m_cur.bitRate != oldCur && m_notify) m_notify->OnBitRateChanged(m_cur.bitRate);
}

void VideoParamScale::SetBitRate(uint32_t bitRate) {
  if (!Adaptive()) return;
  if (bitRate > m_maxBitRate) bitRate = m_maxBitRate;
  if (bitRate == m_cur.bitRate) return;
  m_cur.bitRate = bitRate;
  SelectSize();
  SelectFrameRate();
}

void VideoParamScale::SetVideoMinBitRate(uint32_t bitRate) {
  WVIDEO_LOG(kSource, "SetVideoMinBitRate,dwVideMinBitRate = %d", static_cast<int>(bitRate));
  if (bitRate == m_minBitRate) return;
  m_minBitRate = bitRate;
  NotifyRange();
}

void VideoParamScale::SetBitRateNotify(CBitRateNotify* notify) {
  m_notify = notify;
  NotifyRange();
}

void VideoParamScale::GetEncParam(VideoScaleParam* out) const {
  if (out) *out = m_cur;
}

}  // namespace WVideo
