// Decides what a stream really encodes (picture size, frame rate, bitrate) from what the caller
// asked for, the size of the window that shows the picture and the bitrate the network allows.
// Adaptive profiles (1 to 3) let the bitrate pick the size class and frame rate from a table;
// profile 0 lets the window pick the size and derives the bitrate from it.
#pragma once

#include <cstddef>
#include <cstdint>

// Told the bitrate range and the chosen bitrate; implemented by the caller, not owned.
class CBitRateNotify {
 public:
  virtual void OnBitRateRange(uint32_t minBitRate, uint32_t maxBitRate, int adaptive) = 0;
  virtual void OnBitRateChanged(uint32_t bitRate) = 0;
};

namespace WVideo {

#pragma pack(push, 1)
struct VideoScaleParam {
  uint16_t width;
  uint16_t height;
  uint16_t frameRate;
  uint16_t reserved;
  uint32_t bitRate;  // bit/s
};
#pragma pack(pop)
static_assert(sizeof(VideoScaleParam) == 12, "scaler parameter record is 12 bytes");
static_assert(offsetof(VideoScaleParam, bitRate) == 8, "bitrate follows the four words");

class VideoParamScale {
 public:
  VideoParamScale();
  virtual ~VideoParamScale();
  VideoParamScale(const VideoParamScale&) = delete;
  VideoParamScale& operator=(const VideoParamScale&) = delete;

  void SetStreamId(int streamId) { m_streamId = streamId; }
  // 0 to 3; anything else is ignored.
  void SetProfile(int profile);
  void SetUserEncParam(const VideoScaleParam* param);
  void SetWndSize(uint16_t width, uint16_t height);
  // Adaptive profiles only; capped at the profile's maximum.
  void SetBitRate(uint32_t bitRate);
  void SetVideoMinBitRate(uint32_t bitRate);
  void SetBitRateNotify(CBitRateNotify* notify);
  // Null is ignored.
  void GetEncParam(VideoScaleParam* out) const;

  int GetProfile() const { return static_cast<int>(m_profile); }
  uint32_t GetMaxBitRate() const { return m_maxBitRate; }
  int GetLimitClass() const { return m_limitClass; }
  int GetCurrentClass() const { return m_curClass; }

  // Size class 0 (320 x 240) to 6 (1920 x 1080) of an area; a class's own area is its class.
  static int SizeClass(uint32_t area);
  // Step 0 (5 fps) to 6 (30 fps); -1 (logged) above 30.
  int FrameRateStep(uint16_t rate) const;
  // value rounded up to the next multiple of an eighth of reference.
  static uint32_t AlignUp(uint32_t reference, uint32_t value);
  // The shape's aspect ratio at about the area's size, on a grid of eighths of the shape,
  // multiples of 8 and at most 2040 each way. A shape or area without size gives 0 x 0.
  static void FitArea(uint16_t areaWidth, uint16_t areaHeight, uint16_t shapeWidth,
                      uint16_t shapeHeight, uint16_t* outWidth, uint16_t* outHeight);
  // bit/s of the bitrate table; class and step are kept within the table.
  static uint32_t TableBitRate(int sizeClass, int step);

 private:
  bool Adaptive() const { return m_profile != 0; }
  void UpdateProfile();
  void SelectSize();
  void SelectFrameRate();
  uint32_t ComputeBitRate() const;
  void NotifyRange();

  int m_streamId;
  uint32_t m_profile;
  VideoScaleParam m_user;
  VideoScaleParam m_cur;
  uint16_t m_wndWidth;
  uint16_t m_wndHeight;
  int m_highStep;
  int m_lowStep;
  int m_limitClass;
  uint32_t m_maxBitRate;
  uint32_t m_minBitRate;
  int m_curClass;
  CBitRateNotify* m_notify;
};

}  // namespace WVideo
