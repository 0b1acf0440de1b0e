// The plug-in's settings: the two listen ports, kept in a small XML file whose path the host
// gives, and the access text, which comes from the deployment and never from or to the file.
#pragma once

#include <windows.h>
#include <cstdint>

#include "ScreenPlugin/AccessText.h"

namespace ScreenPlugin {

class CConfig {
 public:
  static constexpr int kDefaultListenPort = 1088;
  static constexpr int kDefaultListenPort2 = 21088;
  static constexpr int kPathUnits = MAX_PATH;

  CConfig();
  virtual ~CConfig();

  CConfig(const CConfig&) = delete;
  CConfig& operator=(const CConfig&) = delete;

  // 1 when the file gave a usable ListenPort, else 0. A null path, or one of kPathUnits
  // units or more, is refused and changes nothing. A port outside 1..65534 counts as
  // missing. The path is kept for Configure.
  int Load(const wchar_t* filePath);
  // Writes both ports; a failing save is silent and the values stay in memory.
  void Save(const wchar_t* filePath) const;
  // Runs the settings dialog over parent; on OK takes both ports and saves to the kept path.
  void Configure(HWND parent);
  void SetParam(uint32_t) {}

  // False when the deployment's access text is malformed; accessText is empty then.
  bool HasAccessText() const { return m_accessTextValid; }

  static bool IsValidPort(int port) { return port >= 1 && port <= 65534; }

  wchar_t path[kPathUnits];
  int32_t ListenPort;
  int32_t ListenPort2;
  char accessText[kAccessTextLength + 1];

 private:
  bool m_accessTextValid;
};

}  // namespace ScreenPlugin
