// The log centre's keeping and echo: a bounded store of the latest records, a run of
// identical lines written once with its count, and each source line's second of lines.
#include "testhost/LogCentre.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

void Write(testhost::LogCentre& log, int line, const wchar_t* format, ...) {
  ILogRecord* record = log.BeginRecord(1, 2, "src.cpp", line);
  ASSERT_NE(nullptr, record);
  va_list args;
  va_start(args, format);
  record->Format(format, args);
  va_end(args);
  record->DeletingDestructor(1);
}

TEST(LogCentre, KeepsOnlyTheLatestRecordsUpToItsLimit) {
  struct Case {
    size_t limit;
    std::vector<int> kept;  // the numbers of the records kept, oldest first
  };
  const Case cases[] = {{0, {}}, {3, {3, 4, 5}}, {testhost::LogCentre::kDefaultRecordLimit, {1, 2, 3, 4, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    testhost::LogCentre log;
    log.SetRecordLimit(c.limit);
    for (int i = 1; i <= 5; ++i) Write(log, i, L"record %d", i);
    auto records = log.Records();
    ASSERT_EQ(c.kept.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i)
      EXPECT_EQ(L"record " + std::to_wstring(c.kept[i]), records[i].text);
    EXPECT_EQ(0u, log.OpenRecords());
  }
  // The default bound holds however much is written.
  testhost::LogCentre log;
  for (size_t i = 0; i < testhost::LogCentre::kDefaultRecordLimit + 50; ++i) Write(log, 1, L"same");
  EXPECT_EQ(testhost::LogCentre::kDefaultRecordLimit, log.Records().size());
}

TEST(LogCentre, EchoWritesARunOfIdenticalLinesOnceWithItsCount) {
  std::vector<std::string> out;
  {
    testhost::LogCentre log;
    log.SetEcho(true);
    log.SetEchoSink([&](const std::string& line) { out.push_back(line); });
    for (int i = 0; i < 5; ++i) Write(log, 7, L"sock = %d.\n", 3);
    Write(log, 7, L"sock = %d.\n", 4);   // another text
    Write(log, 8, L"sock = %d.\n", 4);   // another source line
    Write(log, 8, L"sock = %d.\n", 4);
    Write(log, 8, L"sock = %d.\n", 5);
    for (int i = 0; i < 3; ++i) Write(log, 9, L"last");
  }  // the centre's end writes the count of the run still open
  const std::vector<std::string> expected = {
      "log[1] level 2 src.cpp(7): sock = 3.", "... repeated 4 times",
      "log[1] level 2 src.cpp(7): sock = 4.", "log[1] level 2 src.cpp(8): sock = 4.",
      "... repeated 1 time",                  "log[1] level 2 src.cpp(8): sock = 5.",
      "log[1] level 2 src.cpp(9): last",      "... repeated 2 times",
  };
  EXPECT_EQ(expected, out);
}

TEST(LogCentre, ALongRunOfIdenticalLinesGivesTwoLinesOfOutput) {
  size_t lines = 0, bytes = 0;
  {
    testhost::LogCentre log;
    log.SetRecordLimit(0);
    log.SetEcho(true);
    log.SetEchoSink([&](const std::string& line) {
      ++lines;
      bytes += line.size();
    });
    for (int i = 0; i < 200000; ++i) Write(log, 1, L"RemoteScreenDevice::onstreamstart,sock = %d.\n", 9);
    EXPECT_TRUE(log.Records().empty());
  }
  EXPECT_EQ(2u, lines);
  EXPECT_LT(bytes, 200u);
}

// Lines that take turns are no run, but one source line is written at most so many times a
// second: a peer that alternates two messages gets bounded output all the same.
TEST(LogCentre, LinesTakingTurnsAreBoundedPerSourceLine) {
  std::vector<std::string> out;
  {
    testhost::LogCentre log;
    log.SetRecordLimit(0);
    log.SetEcho(true);
    log.SetEchoSink([&](const std::string& line) { out.push_back(line); });
    for (int i = 0; i < 50000; ++i) {
      Write(log, 430, L"onstreamstart,sock = %d.\n", 9);
      Write(log, 436, L"onstreamend,sock = %d.\n", 9);
    }
    Write(log, 500, L"another line");  // a third source line is not held back
  }
  // Each source line gets its own second's worth (more seconds on a slow machine), then the
  // count of what was left out.
  EXPECT_LT(out.size(), 2000u);
  EXPECT_EQ("log[1] level 2 src.cpp(430): onstreamstart,sock = 9.", out[0]);
  EXPECT_EQ("log[1] level 2 src.cpp(436): onstreamend,sock = 9.", out[1]);
  EXPECT_NE(out.end(), std::find(out.begin(), out.end(), "log[1] level 2 src.cpp(500): another line"));
  uint64_t shown = 0, leftOut = 0;
  for (const std::string& line : out) {
    if (line.find("src.cpp(430): onstreamstart") != std::string::npos) ++shown;
    unsigned long long n = 0;
    if (line.find("from src.cpp(430) left out") != std::string::npos &&
        std::sscanf(line.c_str(), "... %llu more lines", &n) == 1)
      leftOut += n;
  }
  EXPECT_EQ(50000u, shown + leftOut) << "every line written or counted";
}

// An echo into `out` whose windows are measured by the test's own clock.
struct EchoedCentre {
  DWORD now = 10000;
  testhost::LogCentre log;
  explicit EchoedCentre(std::vector<std::string>* out) {
    log.SetRecordLimit(0);
    log.SetEcho(true);
    log.SetEchoSink([out](const std::string& line) { out->push_back(line); });
    log.SetClock([this] { return now; });
  }
};

std::string Shown(int line, const std::string& text) {
  return "log[1] level 2 src.cpp(" + std::to_string(line) + "): " + text;
}

// Past the table's room new source lines share one window; it too lasts a second from its
// start, so a stream of lines each from a source line of its own is shown 20 a second, and
// each second's count follows it.
TEST(LogCentre, SourceLinesPastTheTableShareAWindowThatEndsEachSecond) {
  std::vector<std::string> out, expected;
  const std::string count = "... 30 more lines from (other sources)(0) left out";
  {
    EchoedCentre c(&out);
    for (int line = 1; line <= 512; ++line) Write(c.log, line, L"fill");
    out.clear();
    for (int i = 0; i < 150; ++i, c.now += 20) {  // 50 lines a second for 3 s
      if (i > 0 && i % 50 == 0) expected.push_back(count);
      if (i % 50 < 20) expected.push_back(Shown(1000 + i, "new " + std::to_string(i)));
      Write(c.log, 1000 + i, L"new %d", i);
    }
    EXPECT_EQ(expected, out);
  }
  expected.push_back(count);  // the last second's, at the centre's end
  EXPECT_EQ(expected, out);
}

// A flood from one source line that stops is counted once its second has passed, by the
// flush when no other line comes; a run open then is ended first, so that its count is not
// taken for the flood's.
TEST(LogCentre, TheFlushWritesTheCountOfAFloodThatStoppedOnceItsSecondHasPassed) {
  std::vector<std::string> out, expected;
  EchoedCentre c(&out);
  for (int i = 0; i < 50; ++i, c.now += 10) {
    const std::string text = i % 2 ? "stream end" : "stream start";
    if (i < 20) expected.push_back(Shown(430, text));
    Write(c.log, 430, i % 2 ? L"stream end" : L"stream start");
  }
  Write(c.log, 9, L"other");
  Write(c.log, 9, L"other");
  expected.push_back(Shown(9, "other"));
  c.log.FlushLeftOut();  // half a second in: the flood's second has not passed
  EXPECT_EQ(expected, out);

  c.now = 11000;  // a second after the flood's first line
  c.log.FlushLeftOut();
  c.log.FlushLeftOut();  // the count is written once
  Write(c.log, 9, L"other");
  expected.insert(expected.end(), {"... repeated 1 time", "... 30 more lines from src.cpp(430) left out",
                                   Shown(9, "other")});
  EXPECT_EQ(expected, out);
}

}  // namespace
