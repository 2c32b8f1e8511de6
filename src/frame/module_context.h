// The switch to the library's own module context for the length of an
// exported call, restored on every way out. Outside a per-module
// application framework there is no such context, so the switch does
// nothing; it keeps its place so that a build with one changes one file.
#pragma once

namespace qorcat::frame {

class ModuleContextSwitch {
 public:
  ModuleContextSwitch() noexcept {}
  ModuleContextSwitch(const ModuleContextSwitch&) = delete;
  ModuleContextSwitch& operator=(const ModuleContextSwitch&) = delete;
  ~ModuleContextSwitch() {}
};

}  // namespace qorcat::frame
