/*
 * Checks the caption list mostly by comparing whole pictures. Drawn runs a list over a fresh blank
 * frame, so a result equal to BlankFrame means that nothing was drawn, and two lists can be
 * compared byte for byte. A list needs a format before it can draw, but the format may come before
 * or after the captions. The remaining tests cover the format check, the flat functions and
 * changes made while another thread draws.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "WVideo/VideoTextWriter.h"
#include "WVideo/tests/TestBitmapFormat.h"

using WVideo::CVideoTextWriter;
using videotest::Format;

namespace {

const int kW = 320;
const int kH = 240;

const DWORD kI420 = MAKEFOURCC('I', '4', '2', '0');
const DWORD kYV12 = MAKEFOURCC('Y', 'V', '1', '2');

// Black in planar 4:2:0: 76800 luma bytes of 16, then 38400 chroma bytes left at the neutral 128,
// which makes 115200 in all.
std::vector<uint8_t> BlankFrame() {
  std::vector<uint8_t> f(kW * kH * 3 / 2, 128);
  memset(f.data(), 16, kW * kH);
  return f;
}

std::vector<uint8_t> Drawn(CVideoTextWriter& list) {
  std::vector<uint8_t> f = BlankFrame();
  list.Draw(f.data(), kW);
  return f;
}

}  // namespace

TEST(CaptionList, SimpleCaptionIsReplacedNotAdded) {
  CVideoTextWriter list;
  BITMAPINFOHEADER fmt = Format(kI420, kW, kH, 12);
  list.SetFormat(&fmt);
  list.SetTextSimple(L"ONE");
  std::vector<uint8_t> one = Drawn(list);
  list.SetTextSimple(L"TWO WORDS");
  EXPECT_EQ(list.GetCount(), 1);
  std::vector<uint8_t> two = Drawn(list);
  EXPECT_NE(one, BlankFrame());
  EXPECT_NE(one, two);
}

TEST(CaptionList, NullTextRemovesOnlyAnExistingCaption) {
  CVideoTextWriter list;
  // A null text for an unknown id must not create an empty caption. The same call is repeated
  // below with two captions present, and neither may go.
  list.SetTextEx(5, nullptr, 0xFFFFFF, 0, 0, 1.0f);
  EXPECT_EQ(list.GetCount(), 0);
  list.SetTextEx(1, L"a", 0xFFFFFF, 0, 0, 1.0f);
  list.SetTextEx(2, L"b", 0xFFFFFF, 0, 40, 1.0f);
  list.SetTextEx(5, nullptr, 0xFFFFFF, 0, 0, 1.0f);
  EXPECT_EQ(list.GetCount(), 2);
  list.SetTextEx(1, nullptr, 0, 0, 0, 0.0f);
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(CaptionList, CaptionsGetTheFormatWhenMadeAndWhenItChanges) {
  CVideoTextWriter before;
  before.SetTextEx(0, L"TEXT", 0xFFFFFF, 0, 0, 1.0f);
  EXPECT_EQ(Drawn(before), BlankFrame());  // no format yet: nothing drawn
  BITMAPINFOHEADER fmt = Format(kI420, kW, kH, 12);
  before.SetFormat(&fmt);
  std::vector<uint8_t> a = Drawn(before);
  EXPECT_NE(a, BlankFrame());

  // The other order, format first and caption second, must give exactly the same picture.
  CVideoTextWriter after;
  after.SetFormat(&fmt);
  after.SetTextEx(0, L"TEXT", 0xFFFFFF, 0, 0, 1.0f);
  EXPECT_EQ(Drawn(after), a);
}

TEST(CaptionList, DrawsInAscendingIdOrder) {
  BITMAPINFOHEADER fmt = Format(kI420, kW, kH, 12);
  struct Cap {
    int id;
    COLORREF colour;
  } caps[] = {{3, RGB(0, 0, 255)}, {-1, RGB(255, 0, 0)}, {0, RGB(0, 255, 0)}};

  CVideoTextWriter all;
  all.SetFormat(&fmt);
  // The captions overlap at one position, so the last one drawn shows on top. They are added as 3,
  // -1, 0, so drawing in order of insertion would give another picture.
  for (const Cap& c : caps) all.SetTextEx(c.id, L"WWWW", c.colour, 4, 4, 1.0f);
  std::vector<uint8_t> together = Drawn(all);

  // The same captions drawn one list at a time, in a chosen order.
  auto inOrder = [&](std::initializer_list<int> order) {
    std::vector<uint8_t> f = BlankFrame();
    for (int index : order) {
      CVideoTextWriter one;
      one.SetFormat(&fmt);
      one.SetTextEx(0, L"WWWW", caps[index].colour, 4, 4, 1.0f);
      one.Draw(f.data(), kW);
    }
    return f;
  };
  // The numbers are positions in caps, not ids: 1, 2, 0 picks the ids -1, 0, 3.
  EXPECT_EQ(together, inOrder({1, 2, 0}));  // -1, 0, 3
  // Without this check the test would also pass if the order left no trace in the pixels.
  EXPECT_NE(together, inOrder({0, 2, 1}));  // 3, 0, -1 would look different
}

TEST(CaptionList, ClearEmptiesTheList) {
  CVideoTextWriter list;
  BITMAPINFOHEADER fmt = Format(kYV12, kW, kH, 12);
  list.SetFormat(&fmt);
  for (int id = 0; id < 3; ++id) list.SetTextEx(id, L"X", 0xFFFFFF, 0, id * 30, 1.0f);
  EXPECT_EQ(list.GetCount(), 3);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(Drawn(list), BlankFrame());
}

TEST(CaptionList, CheckFormatTakesPlanar420Only) {
  struct {
    DWORD fourcc;
    WORD bits;
    int planar;
  } cases[] = {
      {kI420, 12, 1},
      {kYV12, 12, 1},
      {MAKEFOURCC('I', 'Y', 'U', 'V'), 12, 1},
      {MAKEFOURCC('Y', 'U', 'Y', '2'), 16, 0},
      {BI_RGB, 24, 0},
  };
  for (const auto& c : cases) {
    BITMAPINFOHEADER in = Format(c.fourcc, 640, 480, c.bits);
    BITMAPINFOHEADER out{};
    // The output is filled in either way: a planar format comes back unchanged, any other is
    // answered with I420 of the same size, here 640 x 480 x 12 / 8 = 460800 bytes.
    EXPECT_EQ(CVideoTextWriter::CheckFormat(&in, &out) != 0, c.planar != 0) << c.fourcc;
    EXPECT_EQ(out.biWidth, 640);
    EXPECT_EQ(out.biHeight, 480);
    if (c.planar) {
      EXPECT_EQ(memcmp(&in, &out, sizeof in), 0);
    } else {
      EXPECT_EQ(out.biCompression, kI420);
      EXPECT_EQ(out.biBitCount, 12);
      EXPECT_EQ(out.biSizeImage, 640u * 480u * 12u / 8u);
    }
  }
}

TEST(CaptionList, FlatFunctionsForwardAndIgnoreNull) {
  void* h = WVideo_TextWriter_Create();
  ASSERT_NE(h, nullptr);
  BITMAPINFOHEADER fmt = Format(kI420, kW, kH, 12);
  WVideo_TextWriter_SetFormat(h, &fmt);
  WVideo_TextWriter_SetTextEx(h, 7, L"seven", 0xFFFFFF, 1, 0, 0, 0);  // zero denominator
  WVideo_TextWriter_SetText(h, L"zero", 0xFFFFFF, 1, 2, 0, 100);
  // Replaces the caption made by SetText, which leaves this one and number 7.
  WVideo_TextWriter_SetTextSimple(h, L"zero again");
  EXPECT_EQ(WVideo_TextWriter_GetCount(h), 2);
  std::vector<uint8_t> f = BlankFrame();
  WVideo_TextWriter_Draw(h, f.data(), kW);
  EXPECT_NE(f, BlankFrame());
  WVideo_TextWriter_Clear(h);
  EXPECT_EQ(WVideo_TextWriter_GetCount(h), 0);
  // Gives Destroy a list that still holds a caption.
  WVideo_TextWriter_SetTextSimple(h, L"left for destroy");
  WVideo_TextWriter_Destroy(h);

  EXPECT_EQ(WVideo_TextWriter_GetCount(nullptr), 0);
  WVideo_TextWriter_SetTextSimple(nullptr, L"x");
  WVideo_TextWriter_SetFormat(nullptr, &fmt);
  WVideo_TextWriter_Draw(nullptr, f.data(), kW);
  WVideo_TextWriter_Clear(nullptr);
  WVideo_TextWriter_Destroy(nullptr);
}

TEST(CaptionList, CaptionsChangeSafelyWhileAnotherThreadDraws) {
  CVideoTextWriter list;
  BITMAPINFOHEADER fmt = Format(kI420, kW, kH, 12);
  list.SetFormat(&fmt);
  volatile bool done = false;
  std::thread drawer([&] {
    std::vector<uint8_t> f = BlankFrame();
    while (!done) list.Draw(f.data(), kW);
  });
  for (int i = 0; i < 60; ++i) {
    wchar_t text[16];
    swprintf(text, 16, L"n%d", i);
    // Four ids are used in turn and every third turn passes null, so captions are added, replaced
    // and removed during drawing. Turn 2 removes id 2, for example, and turn 5 removes id 1.
    list.SetTextEx(i % 4, (i % 3 == 2) ? nullptr : text, 0xFFFFFF, 0, (i % 4) * 40, 1.0f);
  }
  done = true;
  drawer.join();
  // Only the ids 0 to 3 occur, so more than four captions would mean that one was added twice.
  EXPECT_LE(list.GetCount(), 4);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}
