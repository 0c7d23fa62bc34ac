// The sister-system integration's registrations: its screens.
#pragma once

class TRegistries;

void RegisterIntegrationScreens(TRegistries& registries);
