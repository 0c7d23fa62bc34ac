// The process's heap, set up once at program start.
#pragma once

namespace web {

// Caps the heap arenas glibc makes (by default up to eight per core: a thread
// that finds every arena busy makes one more) at the cores this process may
// run on, at most 4, unless the environment sets MALLOC_ARENA_MAX. A
// session's forms and module are allocated on whichever handler thread served
// its events, so with many handler threads an idle session's blocks lie
// spread over as many arenas, each with partly used pages of its own that no
// trim gives back: about a third of an idle session's resident memory.
// Call once at program start, before other threads allocate.
void limitHeapArenas();

}  // namespace web
