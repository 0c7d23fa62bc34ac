// The sister-system integration's registrations; see Registration.h.
#include "integration/Registration.h"

#include "core/session/Screen.h"

void RegisterIntegrationScreens(TRegistries&) {}
