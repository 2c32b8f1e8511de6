// Starting the module when the shared object is loaded: a static
// initializer, run by the loader before dlopen returns. A shared object
// cannot refuse its load, so a failed start shows only its notice.
#include "frame/module_startup.h"

namespace {

[[maybe_unused]] const bool kModuleStarted = qorcat::frame::StartModule();

}  // namespace
