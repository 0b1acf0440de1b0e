#include "WVideo/tests/fakesource/FakeCrossbar.h"

#include <algorithm>
#include <atomic>

#include "WVideo/tests/fakesource/FakeComBase.h"

namespace fakecap {

namespace {

class XPin;

}  // namespace

class FakeCrossbar final : public PlainFakeFilter, public IAMCrossbar {
 public:
  FakeCrossbar(std::vector<CrossbarPinSpec> in, std::vector<CrossbarPinSpec> out);
  ~FakeCrossbar();
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return FilterQueryInterface(this, riid, IID_IAMCrossbar, static_cast<IAMCrossbar*>(this), ppv);
  }
  // The second interface's IUnknown is the filter's.
  STDMETHODIMP_(ULONG) AddRef() override { return PlainFakeFilter::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return PlainFakeFilter::Release(); }
  STDMETHODIMP Stop() override { return S_OK; }
  STDMETHODIMP Pause() override { return S_OK; }
  STDMETHODIMP Run(REFERENCE_TIME) override { return S_OK; }
  STDMETHODIMP GetState(DWORD, FILTER_STATE* s) override {
    *s = State_Stopped;
    return S_OK;
  }
  STDMETHODIMP EnumPins(IEnumPins** out) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override {
    info->achName[0] = 0;
    info->pGraph = nullptr;
    return S_OK;
  }
  STDMETHODIMP JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }

  // IAMCrossbar
  STDMETHODIMP get_PinCounts(LONG* outputs, LONG* inputs) override {
    *outputs = (LONG)outSpec.size();
    *inputs = (LONG)inSpec.size();
    return S_OK;
  }
  STDMETHODIMP CanRoute(LONG output, LONG input) override {
    if (output < 0 || output >= (LONG)outSpec.size() || input < 0 || input >= (LONG)inSpec.size()) return E_INVALIDARG;
    const std::vector<LONG>& ok = routable[output];
    return ok.empty() || std::find(ok.begin(), ok.end(), input) != ok.end() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Route(LONG output, LONG input) override {
    routes.push_back({output, input});
    if (journal) journal->push_back(this);
    return CanRoute(output, input) == S_OK ? S_OK : refusal;
  }
  STDMETHODIMP get_IsRoutedTo(LONG, LONG* input) override {
    *input = routes.empty() ? -1 : routes.back().second;
    return S_OK;
  }
  STDMETHODIMP get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* related, LONG* type) override {
    const std::vector<CrossbarPinSpec>& spec = isInput ? inSpec : outSpec;
    if (index < 0 || index >= (LONG)spec.size()) return E_INVALIDARG;
    *related = spec[index].related;
    *type = spec[index].type;
    return S_OK;
  }

  std::vector<CrossbarPinSpec> inSpec, outSpec;
  std::vector<std::vector<LONG>> routable;
  std::vector<std::pair<LONG, LONG>> routes;
  HRESULT refusal = E_INVALIDARG;
  std::vector<FakeCrossbar*>* journal = nullptr;
  std::vector<XPin*> pins;  // inputs first
};

namespace {

class XPin final : public FakePin {
 public:
  XPin(FakeCrossbar* owner, PIN_DIRECTION dir) : FakePin(owner, dir) {}
  STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect() override { return S_FALSE; }
  STDMETHODIMP ConnectedTo(IPin** pin) override { return AnswerPeer(upstream, pin); }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return VFW_E_NOT_CONNECTED; }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_FALSE; }
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }

  IPin* upstream = nullptr;  // not referenced: tests keep every crossbar alive
};

}  // namespace

FakeCrossbar::FakeCrossbar(std::vector<CrossbarPinSpec> in, std::vector<CrossbarPinSpec> out)
    : inSpec(std::move(in)), outSpec(std::move(out)), routable(outSpec.size()) {
  for (size_t i = 0; i < inSpec.size(); ++i) pins.push_back(new XPin(this, PINDIR_INPUT));
  for (size_t i = 0; i < outSpec.size(); ++i) pins.push_back(new XPin(this, PINDIR_OUTPUT));
}

FakeCrossbar::~FakeCrossbar() {
  for (XPin* p : pins) delete p;
}

HRESULT FakeCrossbar::EnumPins(IEnumPins** out) {
  *out = new PinEnum(this, std::vector<IPin*>(pins.begin(), pins.end()));
  return S_OK;
}

FakeCrossbar* CreateFakeCrossbar(std::vector<CrossbarPinSpec> inputs, std::vector<CrossbarPinSpec> outputs) {
  return new FakeCrossbar(std::move(inputs), std::move(outputs));
}

void SetRoutable(FakeCrossbar* xbar, LONG output, std::vector<LONG> inputs) {
  xbar->routable.at(output) = std::move(inputs);
}

void SetRefusal(FakeCrossbar* xbar, HRESULT refusal) { xbar->refusal = refusal; }

void JournalRoutes(FakeCrossbar* xbar, std::vector<FakeCrossbar*>* journal) { xbar->journal = journal; }

void FeedInput(FakeCrossbar* xbar, LONG input, FakeCrossbar* upstream, LONG output) {
  static_cast<XPin*>(xbar->pins.at(input))->upstream = OutputPin(upstream, output);
}

void FeedInputFrom(FakeCrossbar* xbar, LONG input, IPin* upstream) {
  static_cast<XPin*>(xbar->pins.at(input))->upstream = upstream;
}

IPin* OutputPin(FakeCrossbar* xbar, LONG output) { return xbar->pins.at(xbar->inSpec.size() + output); }
IBaseFilter* AsFilter(FakeCrossbar* xbar) { return xbar; }
const std::vector<std::pair<LONG, LONG>>& Routes(FakeCrossbar* xbar) { return xbar->routes; }
ULONG RefCount(FakeCrossbar* xbar) { return xbar->refs; }

}  // namespace fakecap
