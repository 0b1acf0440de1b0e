// Scratch folder and environment helpers of the configuration tests.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace configtest {

// A fresh folder of this process under the temporary folder, removed with its files.
class ScratchFolder {
 public:
  ScratchFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    m_path = std::wstring(temp) + L"tessaryn-config-" + std::to_wstring(GetCurrentProcessId()) +
             L"-" + std::to_wstring(GetTickCount());
    CreateDirectoryW(m_path.c_str(), nullptr);
  }
  ~ScratchFolder() {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((m_path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          DeleteFileW((m_path + L"\\" + found.cFileName).c_str());
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(m_path.c_str());
  }
  std::wstring File(const wchar_t* name) const { return m_path + L"\\" + name; }

 private:
  std::wstring m_path;
};

inline void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return;
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

inline bool ReadFileBytes(const std::wstring& path, std::string* bytes) {
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return false;
  bytes->clear();
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, n);
  fclose(file);
  return true;
}

inline bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Sets or clears an environment variable for one scope, restoring what was there.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value) : m_name(name) {
    wchar_t old[256];
    DWORD n = GetEnvironmentVariableW(name, old, 256);
    m_had = n > 0 && n < 256;
    if (m_had) m_old = old;
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnv() { SetEnvironmentVariableW(m_name.c_str(), m_had ? m_old.c_str() : nullptr); }

 private:
  std::wstring m_name, m_old;
  bool m_had = false;
};

}  // namespace configtest
