// The screen keys of the screens the program does not build yet, with their
// captions, so that rights can be granted to a screen before the screen
// itself exists. A screen that is built registers its own key through its
// ScreenDef (core/Screen.h); this table only fills in the rest.
//
// Invariants:
//  1. Registration is one explicit call on the start-up thread, after every
//     subsystem registered its screens and before FreezeRegistries(); nothing
//     registers from a static initialiser.
//  2. A key that a screen registered already is skipped, so no key is
//     registered twice; the others follow in the order of the table in
//     Registration.cpp, after the built screens.
#pragma once

#include "core/session/Registry.h"

// Adds every screen key of the table that `registries` does not hold yet.
void RegisterRemainingScreenKeys(TRegistries& registries);
