// Every registration of the program, subsystem by subsystem: the screens that
// are built register their keys, procedures and catalogues, then the keys of
// the screens not built yet are filled in. Called once on the start-up thread
// before the registries are frozen; tests call it on registries of their own.
#pragma once

class TRegistries;

void RegisterAllScreens(TRegistries& registries);
// The same on the process registries.
void RegisterAllScreens();
