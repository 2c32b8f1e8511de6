// A library named like the card reader, as someone could leave it in a
// folder a POS program is started from. Loading it is the fault the test
// looks for: its DllMain leaves a file in the working directory.
#include <windows.h>

#include <cstdio>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (std::FILE* marker = std::fopen("planted-reader-ran", "w")) {
      std::fclose(marker);
    }
  }
  return TRUE;
}
