#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <string>

#include "shell/ui/app_services.h"

class PreferenceStore;

// A connection that ends without the home screen's disconnect: the program ends with the
// connection on, or a run ended without warning (killed, crashed, power lost) and left its
// connected-server record behind. Either way the record goes and the service hears "OFF" for it.
namespace connectionend {

// Removes every key of the connected-server record; the id it held, or "" when there was none.
std::string takeConnectedRecord(PreferenceStore& store);

// The program ends (its cores already stopped): the record goes at once, then "OFF" is reported
// for it. Completes when the report is done or `limitMs` have passed, whichever comes first; a
// report still under way then is cancelled. `owner` is the report's context: gone, no retries.
QCoro::Task<void> atProgramEnd(AppServices services, QPointer<QObject> owner, qint64 limitMs);

// At start, when no core runs: a record is a leftover of a run that did not end in order. It is
// removed, and "OFF" is reported for it (with the report's usual retries) without being waited
// for: nothing of the start waits on the network.
void clearLeftoverRecord(AppServices services, QPointer<QObject> owner);

}  // namespace connectionend
