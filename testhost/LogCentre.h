// Our host's log service: the log centre (COM style), its log manager and the records it
// hands out (thiscall objects). The latest emitted records are kept for tests to read (a
// bounded number, see SetRecordLimit); with SetEcho(true) records are also printed, a run of
// identical lines once with its count, and at most kSiteLinesPerSecond lines a second from one
// source line (the rest counted, and the count written), so a peer that makes the module
// repeat itself, in one message or in turns of several, cannot flood the output.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hostsdk/HostInterfaces.h"

namespace testhost {

class LogCentre final : public ILogCentre, public ILogManager {
 public:
  struct Record {
    int module;
    int level;
    std::string source;
    int line;
    std::wstring text;
  };
  struct Registration {
    std::string name;
    int flag;
    int arg2;
    int arg3;
    int module;  // what RegisterModule returned
  };

  // The owner holds the object; COM references are counted (see RefCount) but the last
  // Release does not delete it.
  LogCentre();
  ~LogCentre();
  LogCentre(const LogCentre&) = delete;
  LogCentre& operator=(const LogCentre&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // ILogCentre
  ILogManager* STDMETHODCALLTYPE GetLogManager() override;
  int STDMETHODCALLTYPE RegisterModule(const char* name, int flag, int two, int zero) override;
  void STDMETHODCALLTYPE UnregisterModule(int module) override;
  HRESULT STDMETHODCALLTYPE Call6(uint32_t a, uint32_t b) override;
  HRESULT STDMETHODCALLTYPE Call7(uint32_t a, uint32_t b) override;

  // ILogManager
  void Reserved0() override {}
  void Reserved1() override {}
  void Reserved2() override {}
  void Reserved3() override {}
  void Reserved4() override {}
  void Reserved5() override {}
  void Reserved6() override {}
  void Reserved7() override {}
  int GetLevel(int module) override;
  void Reserved9() override {}
  ILogRecord* BeginRecord(int module, int level, const char* sourceFile, int line) override;

  // Writes the count of the lines left out from each source line whose second has passed, so
  // that a flood that stops is counted without waiting for another line (the host program
  // calls it once a second).
  void FlushLeftOut();

  // ---- Steering, for tests ----
  void SetLevel(int level);                 // the level GetLevel reports for every module
  void SetRegisterFails(bool fails);        // RegisterModule returns 0
  void SetBeginRecordFails(bool fails);     // BeginRecord returns null
  void SetEcho(bool echo);                  // print each record to stderr (or the echo sink)
  // Where echoed lines go instead of stderr (each without its line end); empty: stderr.
  void SetEchoSink(std::function<void(const std::string&)> sink);
  // The most records kept for Records(); older ones are dropped first, 0 keeps none.
  void SetRecordLimit(size_t limit);
  static constexpr size_t kDefaultRecordLimit = 10000;
  static constexpr uint32_t kSiteLinesPerSecond = 20;
  void SetCallResult(HRESULT hr);           // what Call6/Call7 return
  // The milliseconds the echo's one-second windows are measured by; empty: GetTickCount.
  void SetClock(std::function<DWORD()> clock);

  // ---- Observation ----
  std::vector<Record> Records() const;
  void ClearRecords();
  std::vector<Registration> Registrations() const;
  std::vector<int> Unregistrations() const;
  std::vector<int> RegisteredModules() const;  // registered and not yet unregistered
  std::vector<uint32_t> Calls() const;         // slot, a, b for each Call6/Call7
  size_t OpenRecords() const;                  // begun, not yet emitted
  ULONG RefCount() const;

 private:
  class LogRecord;
  void Emit(Record record);
  void Echo(const Record& record);         // under lock_
  void EchoLine(const std::string& line);  // under lock_
  void EndRepeats();                       // under lock_: the count of the run just ended
  // Under lock_: whether a line from this source line may be echoed now.
  bool SiteAllows(const std::string& source, int line, DWORD now);
  // Under lock_: writes the count of the lines left out from each source line whose second
  // has passed (the destructor writes all that are left).
  void EndSites(DWORD now);
  DWORD Now() const;  // under lock_

  mutable std::mutex lock_;
  LONG refs_ = 1;
  std::atomic<int> level_{0};
  std::atomic<bool> registerFails_{false};
  std::atomic<bool> beginFails_{false};
  std::atomic<bool> echo_{false};
  std::atomic<size_t> openRecords_{0};
  HRESULT callResult_ = S_OK;
  int nextModule_ = 1;
  std::deque<Record> records_;
  size_t recordLimit_ = kDefaultRecordLimit;
  std::function<void(const std::string&)> echoSink_;
  std::function<DWORD()> clock_;
  Record lastEcho_;           // the last record echoed, to spot a run of identical ones
  bool hasLastEcho_ = false;
  uint64_t repeats_ = 0;   // identical lines since lastEcho_ was written
  struct SiteWindow {
    DWORD start = 0;         // when its current second began
    uint32_t shown = 0;      // lines echoed in it
    uint64_t leftOut = 0;    // lines not echoed in it
  };
  // Source lines are the module's own constants; past kMaxSites they share one window.
  static constexpr size_t kMaxSites = 512;
  std::map<std::pair<std::string, int>, SiteWindow> sites_;
  size_t sitesLeftOut_ = 0;  // windows with lines left out not yet counted in the output
  std::vector<Registration> registrations_;
  std::vector<int> unregistrations_;
  std::vector<int> live_;
  std::vector<uint32_t> calls_;
};

}  // namespace testhost
