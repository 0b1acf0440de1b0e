// Crossbar routing: routes found through one and two crossbars, selection routes every
// crossbar of a chain (and the related audio pins), names, types and references.
#include <gtest/gtest.h>

#include <memory>

#include "WVideo/Crossbar.h"
#include "WVideo/tests/fakesource/FakeCaptureDevice.h"
#include "WVideo/tests/fakesource/FakeCrossbar.h"

using namespace fakecap;

namespace {

typedef std::vector<std::pair<LONG, LONG>> RouteLog;

struct XbarDeleter {
  void operator()(FakeCrossbar* x) const { AsFilter(x)->Release(); }
};
typedef std::unique_ptr<FakeCrossbar, XbarDeleter> Xbar;

class Crossbar : public ::testing::Test {
 protected:
  void SetUp() override {
    // The capture filter's analogue input, modelled by a one-input crossbar whose input pin
    // only needs to report its upstream peer.
    capture.reset(CreateFakeCrossbar({{12, -1}}, {}));
    // Tuner (related to the audio tuner), composite, S-Video, then the audio tuner.
    card.reset(CreateFakeCrossbar({{1, 3}, {2, -1}, {3, -1}, {4096, 0}}, {{12, 1}, {4105, 0}}));
    FeedInput(capture.get(), 0, card.get(), 0);
  }
  IPin* StartPin() {
    IEnumPins* e = nullptr;
    AsFilter(capture.get())->EnumPins(&e);
    IPin* p = nullptr;
    e->Next(1, &p, nullptr);
    e->Release();
    p->Release();  // the crossbar keeps it alive
    return p;
  }
  static LONG Current(CVideoCrossbar& x) {
    LONG current = -1;
    x.GetInputIndex(&current);
    return current;
  }
  static std::wstring Name(CVideoCrossbar& x, LONG i, int size = 64) {
    wchar_t buf[64] = {};
    if (x.GetInputName(i, buf, size) != S_OK) return L"<fail>";
    return buf;
  }
  Xbar capture, card;
};

TEST_F(Crossbar, OneCrossbarGivesOneRoutePerVideoInput) {
  HRESULT hr = E_UNEXPECTED;
  CVideoCrossbar x(StartPin(), &hr);
  EXPECT_EQ(S_OK, hr);
  LONG count = 0;
  ASSERT_EQ(S_OK, x.GetInputCount(&count));
  ASSERT_EQ(3, count);
  EXPECT_EQ(L"Video Tuner", Name(x, 0));
  EXPECT_EQ(L"Video Composite", Name(x, 1));
  EXPECT_EQ(L"Video SVideo", Name(x, 2));
  LONG type = 0;
  EXPECT_EQ(S_OK, x.GetInputType(2, &type));
  EXPECT_EQ(3, type);

  // Composite has no related pin: only the video route.
  EXPECT_EQ(S_OK, x.SetInputIndex(1));
  EXPECT_EQ(RouteLog({{0, 1}}), Routes(card.get()));
  LONG current = -1;
  x.GetInputIndex(&current);
  EXPECT_EQ(1, current);
  // The tuner routes its related audio pin too.
  EXPECT_EQ(S_OK, x.SetInputIndex(0));
  EXPECT_EQ(RouteLog({{0, 1}, {0, 0}, {1, 3}}), Routes(card.get()));
}

TEST_F(Crossbar, ChainedCrossbarsRouteMostUpstreamFirst) {
  Xbar front(CreateFakeCrossbar({{2, -1}, {3, -1}}, {{12, -1}}));
  FeedInput(card.get(), 0, front.get(), 0);
  HRESULT hr = E_UNEXPECTED;
  CVideoCrossbar x(StartPin(), &hr);
  EXPECT_EQ(S_OK, hr);
  LONG count = 0;
  x.GetInputCount(&count);
  // The card's input 0 expands into the front crossbar's two inputs; composite and S-Video of
  // the card itself follow.
  ASSERT_EQ(4, count);
  EXPECT_EQ(L"Video Composite", Name(x, 0));
  EXPECT_EQ(L"Video SVideo", Name(x, 1));
  EXPECT_EQ(L"Video Composite", Name(x, 2));
  EXPECT_EQ(S_OK, x.SetInputIndex(1));
  EXPECT_EQ(RouteLog({{0, 1}}), Routes(front.get()));
  // The card routes its input 0 and, having related pins there, its audio too.
  EXPECT_EQ(RouteLog({{0, 0}, {1, 3}}), Routes(card.get()));
}

TEST_F(Crossbar, InputsThatCannotBeRoutedAreLeftOut) {
  SetRoutable(card.get(), 0, {2});
  HRESULT hr = E_UNEXPECTED;
  CVideoCrossbar x(StartPin(), &hr);
  LONG count = 0;
  x.GetInputCount(&count);
  ASSERT_EQ(1, count);
  EXPECT_EQ(L"Video SVideo", Name(x, 0));
}

TEST_F(Crossbar, NoCrossbarUpstream) {
  // Fed by a camera, which is no crossbar.
  auto cfg = std::make_shared<DeviceConfig>();
  cfg->caps = {{320, 240, 0x32595559, 16, GUID_NULL}};
  IBaseFilter* camera = CreateFakeCaptureFilter(cfg);
  IPin* cameraOut = nullptr;
  ASSERT_EQ(S_OK, camera->FindPin(L"Capture", &cameraOut));
  FeedInputFrom(capture.get(), 0, cameraOut);
  HRESULT hr = S_OK;
  {
    CVideoCrossbar fed(StartPin(), &hr);
    EXPECT_EQ(E_FAIL, hr);
    LONG count = -1;
    fed.GetInputCount(&count);
    EXPECT_EQ(0, count);
  }
  // Connected to nothing.
  FeedInputFrom(capture.get(), 0, nullptr);
  hr = S_OK;
  CVideoCrossbar unconnected(StartPin(), &hr);
  EXPECT_EQ(E_FAIL, hr);
  EXPECT_EQ(E_FAIL, unconnected.SetInputIndex(0));
  wchar_t buf[8];
  EXPECT_EQ(E_FAIL, unconnected.GetInputName(0, buf, 8));

  hr = S_OK;
  CVideoCrossbar none(nullptr, &hr);
  EXPECT_EQ(E_POINTER, hr);
  cameraOut->Release();
  camera->Release();
}

TEST_F(Crossbar, SelectionByTypeAndBadIndexes) {
  Xbar tunerOnly(CreateFakeCrossbar({{1, -1}, {2, -1}}, {{12, -1}}));
  capture.reset(CreateFakeCrossbar({{12, -1}}, {}));
  FeedInput(capture.get(), 0, tunerOnly.get(), 0);
  HRESULT hr = E_UNEXPECTED;
  CVideoCrossbar x(StartPin(), &hr);
  ASSERT_EQ(S_OK, x.SetInputIndex(1));
  EXPECT_EQ(E_FAIL, x.SetInputType(3));
  LONG current = -1;
  x.GetInputIndex(&current);
  EXPECT_EQ(1, current);
  EXPECT_EQ(S_OK, x.SetInputType(1));
  x.GetInputIndex(&current);
  EXPECT_EQ(0, current);
  for (LONG bad : {-1L, 2L, 100L}) {
    EXPECT_EQ(E_FAIL, x.SetInputIndex(bad));
    LONG t;
    EXPECT_EQ(E_FAIL, x.GetInputType(bad, &t));
  }
  EXPECT_EQ(E_POINTER, x.GetInputCount(nullptr));
  EXPECT_EQ(E_POINTER, x.GetInputType(0, nullptr));
  // Size 1 copies only the terminator.
  wchar_t one[1] = {L'#'};
  EXPECT_EQ(S_OK, x.GetInputName(0, one, 1));
  EXPECT_EQ(0, one[0]);
  EXPECT_EQ(E_FAIL, x.GetInputName(0, one, 0));
  EXPECT_EQ(E_FAIL, x.GetInputName(0, nullptr, 4));
}

// The routes were found while everything could be routed; a route the crossbar refuses later
// fails and leaves the current input where it was.
TEST_F(Crossbar, RefusedRouteKeepsTheCurrentInput) {
  HRESULT hr = E_UNEXPECTED;
  CVideoCrossbar x(StartPin(), &hr);
  ASSERT_EQ(S_OK, x.SetInputIndex(2));
  SetRoutable(card.get(), 0, {2});
  EXPECT_EQ(E_INVALIDARG, x.SetInputIndex(1));
  EXPECT_EQ(2, Current(x));
  EXPECT_EQ(E_INVALIDARG, x.SetInputType(2));
  EXPECT_EQ(2, Current(x));
}

// A refusal anywhere in a chain fails the selection, though the crossbars after it route: the
// first refusal is the answer, and the current input stays.
TEST_F(Crossbar, RefusedRouteOfAChainKeepsTheCurrentInput) {
  const HRESULT kFrontRefusal = E_ACCESSDENIED;  // the card answers E_INVALIDARG
  struct {
    const char* what;
    bool frontRefuses, cardRefuses;
    HRESULT result;
  } cases[] = {
      {"the front crossbar refuses", true, false, kFrontRefusal},
      {"the card refuses", false, true, E_INVALIDARG},
      {"both refuse", true, true, kFrontRefusal},
  };
  Xbar front(CreateFakeCrossbar({{2, -1}, {3, -1}}, {{12, -1}}));
  SetRefusal(front.get(), kFrontRefusal);
  FeedInput(card.get(), 0, front.get(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HRESULT hr = E_UNEXPECTED;
    CVideoCrossbar x(StartPin(), &hr);
    // 0 and 1: the front crossbar's composite and S-Video through the card's input 0; 2: the
    // card's own composite.
    ASSERT_EQ(S_OK, x.SetInputIndex(2));
    if (c.frontRefuses) SetRoutable(front.get(), 0, {0});
    if (c.cardRefuses) SetRoutable(card.get(), 0, {2});

    std::vector<FakeCrossbar*> journal;
    JournalRoutes(front.get(), &journal);
    JournalRoutes(card.get(), &journal);
    EXPECT_EQ(c.result, x.SetInputIndex(1));
    EXPECT_EQ(2, Current(x));
    // Most upstream first, the card's video and its related audio after it, refused or not.
    EXPECT_EQ(std::vector<FakeCrossbar*>({front.get(), card.get(), card.get()}), journal);
    EXPECT_EQ(std::make_pair(0L, 1L), Routes(front.get()).back());
    EXPECT_EQ(std::make_pair(1L, 3L), Routes(card.get()).back());
    // S-Video's first route is the one through the front crossbar.
    EXPECT_EQ(c.result, x.SetInputType(3));
    EXPECT_EQ(2, Current(x));

    // Routable again: the same selection goes through.
    SetRoutable(front.get(), 0, {});
    SetRoutable(card.get(), 0, {});
    EXPECT_EQ(S_OK, x.SetInputIndex(1));
    EXPECT_EQ(1, Current(x));
    JournalRoutes(front.get(), nullptr);
    JournalRoutes(card.get(), nullptr);
  }
}

TEST_F(Crossbar, RoutesHoldAndGiveBackCrossbarReferences) {
  ULONG before = RefCount(card.get());
  {
    HRESULT hr;
    CVideoCrossbar x(StartPin(), &hr);
    EXPECT_EQ(before + 3, RefCount(card.get()));
  }
  EXPECT_EQ(before, RefCount(card.get()));
}

TEST(CrossbarNames, ConnectorTypeNames) {
  struct Case {
    LONG type;
    const wchar_t* name;
  } cases[] = {{1, L"Video Tuner"}, {7, L"Video ParallelDigital"}, {13, L"Video Encoder"}, {4096, L"Audio Tuner"},
               {4105, L"Audio Decoder"}, {0, L"Unknown"}, {14, L"Unknown"}, {4106, L"Unknown"}};
  for (const Case& c : cases) {
    wchar_t buf[32];
    ASSERT_NE(0, CVideoCrossbar::PinTypeName(buf, 32, c.type));
    EXPECT_STREQ(c.name, buf) << c.type;
  }
  wchar_t small[6];
  CVideoCrossbar::PinTypeName(small, 6, 1);
  EXPECT_STREQ(L"Video", small);
  EXPECT_EQ(0, CVideoCrossbar::PinTypeName(nullptr, 6, 1));
  EXPECT_EQ(0, CVideoCrossbar::PinTypeName(small, 0, 1));
}

}  // namespace
