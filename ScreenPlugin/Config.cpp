#include "ScreenPlugin/Config.h"

#include <cstdio>
#include <cwchar>
#include <memory>
#include <tinyxml.h>

#include "ScreenPlugin/ConfigDlg.h"
#include "base/XmlHelpers.h"

namespace ScreenPlugin {
namespace {

struct FileCloser {
  void operator()(FILE* file) const {
    if (file) fclose(file);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The file is opened by its wide name, so paths outside the ANSI code page work.
File OpenFile(const wchar_t* filePath, const wchar_t* mode) {
  return File(filePath && *filePath ? _wfopen(filePath, mode) : nullptr);
}

// A port read from the file, or false when it is missing, empty or outside 1..65534.
bool ReadPort(const TiXmlElement* root, const char* name, int32_t* out) {
  int value = 0;
  if (!WBASELIB::XmlGetChildInt(root, name, &value) || !CConfig::IsValidPort(value)) return false;
  *out = value;
  return true;
}

}  // namespace

CConfig::CConfig()
    : path(), ListenPort(kDefaultListenPort), ListenPort2(kDefaultListenPort2), accessText() {
  m_accessTextValid = ResolveAccessText(accessText);
}

CConfig::~CConfig() { WipeAccessText(accessText); }

int CConfig::Load(const wchar_t* filePath) {
  if (!filePath) return 0;
  const size_t units = wcsnlen(filePath, kPathUnits);
  if (units >= static_cast<size_t>(kPathUnits)) return 0;
  wmemcpy(path, filePath, units + 1);

  File file = OpenFile(path, L"rb");
  if (!file) return 0;
  TiXmlDocument doc;
  if (!doc.LoadFile(file.get(), TIXML_ENCODING_UTF8)) return 0;
  const TiXmlElement* root = doc.FirstChildElement("config");
  if (!root) return 0;
  if (!ReadPort(root, "ListenPort", &ListenPort)) return 0;
  if (!ReadPort(root, "ListenPort2", &ListenPort2)) ListenPort2 = kDefaultListenPort2;
  return 1;
}

void CConfig::Save(const wchar_t* filePath) const {
  TiXmlDocument doc;
  doc.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
  TiXmlElement root("config");
  WBASELIB::XmlAddChildInt(&root, "ListenPort", ListenPort);
  WBASELIB::XmlAddChildInt(&root, "ListenPort2", ListenPort2);
  doc.InsertEndChild(root);
  File file = OpenFile(filePath, L"w");
  if (file) doc.SaveFile(file.get());
}

void CConfig::Configure(HWND parent) {
  CConfigDlg dialog;
  dialog.port1 = ListenPort;
  dialog.port2 = ListenPort2;
  if (!dialog.DoModal(parent)) return;
  ListenPort = dialog.port1;
  ListenPort2 = dialog.port2;
  Save(path);
}

}  // namespace ScreenPlugin
