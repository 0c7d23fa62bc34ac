// Start-up registration of every screen key of the system with its English
// and Arabic captions, so that rights can be granted to a screen before the
// screen itself is built. A screen registers only its procedure names, when
// it is built; until then CallProc of such a name shows the not-registered
// message.
//
// Invariants:
//  1. Registration is one explicit call from main() on the start-up thread,
//     before FreezeRegistries() and before serving; nothing registers from a
//     static initialiser.
//  2. The screen registry's order is the order of the table in
//     Registration.cpp; the rights editor and an empty rights text list the
//     screens in that order.
//  3. A screen key is registered here once; a screen must not AddScreen its
//     key again (the later duplicate would never be found).
#pragma once

#include "core/Registry.h"

// Adds every screen key with its captions to `registries`.
void RegisterAllScreens(TRegistries& registries);
// The same for the process's registries.
void RegisterAllScreens();
