#include <malloc.h>

#include "main/app_main.h"

int main(int argc, char** argv) {
  // Page-to-file pieces of a few MiB come one after another, each needing the same few
  // buffers: keep blocks of that size in the heap between calls rather than mapping (and
  // faulting in) fresh zeroed pages for every piece.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  velto::app_main(argc, argv);
}
