/*
 * Writes the connected server to the preference store as one text per key and removes those texts
 * again.
 */
#include "connection/refresh/connected_record.h"

#include "shell/preference_store.h"

namespace connectedrecord {

void store(PreferenceStore& store, const configdoc::Json& server) {
    store.setString(pref::kConnectedServerId, configdoc::anyAsText(server, "id"));
    store.setString(pref::kConnectedServerName, configdoc::anyAsText(server, "name"));
    store.setString(pref::kConnectedServerIcon, configdoc::anyAsText(server, "icon"));
    store.setString(pref::kConnectedServerConfig, configdoc::anyAsText(server, "config"));
    store.setString(pref::kConnectedServerCore, configdoc::anyAsText(server, "core"));
}

void forget(PreferenceStore& store) {
    // The counterpart that removes the core name as well is takeConnectedRecord in
    // connection_end.cpp, which also returns the id.
    for (const char* key : {pref::kConnectedServerId, pref::kConnectedServerName,
                            pref::kConnectedServerIcon, pref::kConnectedServerConfig})
        store.remove(key);
}

}  // namespace connectedrecord
