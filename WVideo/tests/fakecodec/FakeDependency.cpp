// A module that a fake codec module imports from; it lies only in that codec module's folder.
#include <windows.h>

extern "C" __declspec(dllexport) int FakeDependency_Value() { return 1; }
