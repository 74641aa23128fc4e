#pragma once

#include "shell/config_document.h"

class PreferenceStore;

// The connected-server record: the five preferences naming the server a connection runs on.
namespace connectedrecord {

// Stores the entry's id, name, icon, configuration and core, each as text.
void store(PreferenceStore& store, const configdoc::Json& server);

// Removes the record as a disconnect does: the core name stays.
void forget(PreferenceStore& store);

}  // namespace connectedrecord
