#include "testhost/LogCentre.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace testhost {

// One message in the making. Formatted with the platform's own wide printf, as a host
// built with the platform compiler would.
class LogCentre::LogRecord final : public ILogRecord {
 public:
  LogRecord(LogCentre* owner, Record record) : owner_(owner), record_(std::move(record)) {}

  void DeletingDestructor(unsigned int flag) override {
    if (flag & 1) {
      owner_->Emit(std::move(record_));
      delete this;
    }
  }
  void Reserved1() override {}
  void Format(const wchar_t* format, va_list args) override {
    if (!format) return;
    std::vector<wchar_t> buffer(512);
    for (;;) {
      va_list copy;
      va_copy(copy, args);
      int n = _vsnwprintf(buffer.data(), buffer.size(), format, copy);
      va_end(copy);
      if (n >= 0 && static_cast<size_t>(n) < buffer.size()) {
        record_.text.assign(buffer.data(), n);
        return;
      }
      if (buffer.size() >= (1u << 20)) {  // a runaway text is cut, never grown without end
        record_.text.assign(buffer.data(), buffer.size() - 1);
        return;
      }
      buffer.resize(buffer.size() * 2);
    }
  }

 private:
  ~LogRecord() = default;
  LogCentre* owner_;
  Record record_;
};

namespace {
std::string LeftOutLine(const std::pair<std::string, int>& site, uint64_t n) {
  return "... " + std::to_string(n) + " more lines from " + site.first + "(" +
         std::to_string(site.second) + ") left out";
}
}  // namespace

LogCentre::LogCentre() = default;

LogCentre::~LogCentre() {
  std::lock_guard<std::mutex> hold(lock_);
  EndRepeats();
  for (auto& kv : sites_)
    if (kv.second.leftOut) EchoLine(LeftOutLine(kv.first, kv.second.leftOut));
}

HRESULT STDMETHODCALLTYPE LogCentre::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ILogCentre)) {
    *out = static_cast<ILogCentre*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE LogCentre::AddRef() { return InterlockedIncrement(&refs_); }
ULONG STDMETHODCALLTYPE LogCentre::Release() { return InterlockedDecrement(&refs_); }
ULONG LogCentre::RefCount() const { return refs_; }

ILogManager* STDMETHODCALLTYPE LogCentre::GetLogManager() { return this; }

int STDMETHODCALLTYPE LogCentre::RegisterModule(const char* name, int flag, int two, int zero) {
  std::lock_guard<std::mutex> hold(lock_);
  int module = registerFails_ ? 0 : nextModule_++;
  registrations_.push_back({name ? name : "", flag, two, zero, module});
  if (module) live_.push_back(module);
  return module;
}

void STDMETHODCALLTYPE LogCentre::UnregisterModule(int module) {
  std::lock_guard<std::mutex> hold(lock_);
  unregistrations_.push_back(module);
  live_.erase(std::remove(live_.begin(), live_.end(), module), live_.end());
}

HRESULT STDMETHODCALLTYPE LogCentre::Call6(uint32_t a, uint32_t b) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.insert(calls_.end(), {6, a, b});
  return callResult_;
}

HRESULT STDMETHODCALLTYPE LogCentre::Call7(uint32_t a, uint32_t b) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.insert(calls_.end(), {7, a, b});
  return callResult_;
}

int LogCentre::GetLevel(int) { return level_; }

ILogRecord* LogCentre::BeginRecord(int module, int level, const char* sourceFile, int line) {
  if (beginFails_) return nullptr;
  ++openRecords_;
  return new LogRecord(this, Record{module, level, sourceFile ? sourceFile : "", line, {}});
}

void LogCentre::Emit(Record record) {
  std::lock_guard<std::mutex> hold(lock_);
  if (echo_) Echo(record);
  if (recordLimit_ > 0) {
    while (records_.size() >= recordLimit_) records_.pop_front();
    records_.push_back(std::move(record));
  }
  --openRecords_;
}

// A line is made only for what is written: a repeat or a line held back costs a comparison.
void LogCentre::Echo(const Record& r) {
  if (hasLastEcho_ && r.line == lastEcho_.line && r.module == lastEcho_.module &&
      r.level == lastEcho_.level && r.text == lastEcho_.text && r.source == lastEcho_.source) {
    ++repeats_;
    return;
  }
  EndRepeats();
  const DWORD now = Now();
  EndSites(now);
  hasLastEcho_ = SiteAllows(r.source, r.line, now);
  if (!hasLastEcho_) return;  // the run is broken; the next line starts another
  int n = WideCharToMultiByte(CP_UTF8, 0, r.text.c_str(), static_cast<int>(r.text.size()), nullptr,
                              0, nullptr, nullptr);
  std::string text(n > 0 ? n : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, r.text.c_str(), static_cast<int>(r.text.size()), &text[0], n,
                        nullptr, nullptr);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  char head[64];
  std::snprintf(head, sizeof head, "log[%d] level %d ", r.module, r.level);
  EchoLine(head + r.source + "(" + std::to_string(r.line) + "): " + text);
  lastEcho_ = r;
}

void LogCentre::EchoLine(const std::string& line) {
  if (echoSink_) {
    echoSink_(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
}

bool LogCentre::SiteAllows(const std::string& source, int line, DWORD now) {
  auto key = std::make_pair(source, line);
  auto it = sites_.find(key);
  if (it == sites_.end()) {
    if (sites_.size() >= kMaxSites) key = std::make_pair(std::string("(other sources)"), 0);
    try {
      auto made = sites_.emplace(key, SiteWindow());
      it = made.first;
      // The shared window may exist already: it keeps its start, or it would never end.
      if (made.second) it->second.start = now;
    } catch (...) {
      return false;
    }
  }
  SiteWindow& w = it->second;
  if (now - w.start >= 1000) {
    w = SiteWindow();  // EndSites wrote what it left out
    w.start = now;
  }
  if (w.shown < kSiteLinesPerSecond) {
    ++w.shown;
    return true;
  }
  if (w.leftOut++ == 0) ++sitesLeftOut_;
  return false;
}

void LogCentre::EndSites(DWORD now) {
  if (sitesLeftOut_ == 0) return;
  for (auto& kv : sites_) {
    SiteWindow& w = kv.second;
    if (w.leftOut && now - w.start >= 1000) {
      EchoLine(LeftOutLine(kv.first, w.leftOut));
      w.leftOut = 0;
      --sitesLeftOut_;
    }
  }
}

void LogCentre::FlushLeftOut() {
  std::lock_guard<std::mutex> hold(lock_);
  if (sitesLeftOut_ == 0) return;
  const DWORD now = Now();
  bool due = false;
  for (const auto& kv : sites_) due = due || (kv.second.leftOut && now - kv.second.start >= 1000);
  if (!due) return;
  // A count between a line and its repeats would take their count as its own: the run ends
  // here, and its next copy is written afresh.
  EndRepeats();
  hasLastEcho_ = false;
  EndSites(now);
}

DWORD LogCentre::Now() const { return clock_ ? clock_() : GetTickCount(); }

// The count is of the copies left out, written when the run ends (a different line, or the
// centre's end): the output stays bounded however long the run.
void LogCentre::EndRepeats() {
  if (repeats_ == 0) return;
  EchoLine("... repeated " + std::to_string(repeats_) + (repeats_ == 1 ? " time" : " times"));
  repeats_ = 0;
}

void LogCentre::SetLevel(int level) { level_ = level; }
void LogCentre::SetRegisterFails(bool fails) { registerFails_ = fails; }
void LogCentre::SetBeginRecordFails(bool fails) { beginFails_ = fails; }
void LogCentre::SetEcho(bool echo) { echo_ = echo; }

void LogCentre::SetEchoSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> hold(lock_);
  echoSink_ = std::move(sink);
}

void LogCentre::SetRecordLimit(size_t limit) {
  std::lock_guard<std::mutex> hold(lock_);
  recordLimit_ = limit;
  while (records_.size() > limit) records_.pop_front();
}
void LogCentre::SetClock(std::function<DWORD()> clock) {
  std::lock_guard<std::mutex> hold(lock_);
  clock_ = std::move(clock);
}

void LogCentre::SetCallResult(HRESULT hr) {
  std::lock_guard<std::mutex> hold(lock_);
  callResult_ = hr;
}

std::vector<LogCentre::Record> LogCentre::Records() const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::vector<Record>(records_.begin(), records_.end());
}

void LogCentre::ClearRecords() {
  std::lock_guard<std::mutex> hold(lock_);
  records_.clear();
}

std::vector<LogCentre::Registration> LogCentre::Registrations() const {
  std::lock_guard<std::mutex> hold(lock_);
  return registrations_;
}

std::vector<int> LogCentre::Unregistrations() const {
  std::lock_guard<std::mutex> hold(lock_);
  return unregistrations_;
}

std::vector<int> LogCentre::RegisteredModules() const {
  std::lock_guard<std::mutex> hold(lock_);
  return live_;
}

std::vector<uint32_t> LogCentre::Calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

size_t LogCentre::OpenRecords() const { return openRecords_; }

}  // namespace testhost
