// A crossbar filter for tests: inputs and outputs with connector types and related pins, a
// routing table of what may be routed, and a record of every Route call. Each pin's upstream
// peer can be set, so crossbars chain.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <utility>
#include <vector>

namespace fakecap {

struct CrossbarPinSpec {
  LONG type;     // PhysicalConnectorType
  LONG related;  // related pin index, -1 when none
};

class FakeCrossbar;

// Made with one reference; the caller releases it.
FakeCrossbar* CreateFakeCrossbar(std::vector<CrossbarPinSpec> inputs, std::vector<CrossbarPinSpec> outputs);

// canRoute[output] lists the inputs that output may take (empty: every input).
void SetRoutable(FakeCrossbar* xbar, LONG output, std::vector<LONG> inputs);
// What Route answers for a pair CanRoute refuses (E_INVALIDARG unless set).
void SetRefusal(FakeCrossbar* xbar, HRESULT refusal);
// Every Route call of xbar also appends xbar to journal (null: none), so the order across
// the crossbars of a chain shows.
void JournalRoutes(FakeCrossbar* xbar, std::vector<FakeCrossbar*>* journal);
// Connects input pin `input` of xbar to output pin `output` of upstream (seen from xbar only).
void FeedInput(FakeCrossbar* xbar, LONG input, FakeCrossbar* upstream, LONG output);
// Connects input pin `input` of xbar to any pin (not referenced).
void FeedInputFrom(FakeCrossbar* xbar, LONG input, IPin* upstream);
// The output pin a capture filter's analogue input would be connected to.
IPin* OutputPin(FakeCrossbar* xbar, LONG output);
IBaseFilter* AsFilter(FakeCrossbar* xbar);
const std::vector<std::pair<LONG, LONG>>& Routes(FakeCrossbar* xbar);  // (output, input)
ULONG RefCount(FakeCrossbar* xbar);

}  // namespace fakecap
