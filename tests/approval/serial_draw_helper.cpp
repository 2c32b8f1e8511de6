// Draws serial numbers from a profile as an approval does (decided on this
// thread, written and flushed on the draw's worker thread) and prints each
// one on its own line once its successor is on disk, flushing the line at
// once.
// Usage: serial_draw_helper PROFILE COUNT (COUNT 0: until killed)
#include <cstdio>
#include <cstdlib>

#include "approval/serial_draw.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const qorcat::platform::PrivateProfile profile(argv[1]);
  const int count = std::atoi(argv[2]);
  for (int i = 0; count == 0 || i < count; ++i) {
    qorcat::approval::SerialDraw draw(profile);
    draw.StartStoring();
    if (!draw.Stored()) return 1;
    std::printf("%d\n", draw.number());
    std::fflush(stdout);
  }
  return 0;
}
