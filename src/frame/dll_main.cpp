// The DLL's entry point: starting the module when a process loads it. A
// start that fails (after its notice) fails the load, so LoadLibrary
// returns null instead of a library that cannot talk to the host.
#include <windows.h>

#include "frame/module_startup.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    return qorcat::frame::StartModule() ? TRUE : FALSE;
  }
  return TRUE;
}
