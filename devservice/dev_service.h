/*
 * Owns the parts of the service as members whose order matters: they are built from top to bottom
 * and destroyed in reverse, so each one stands below those it is handed. The server comes last and
 * therefore goes first, before the handlers and the stores behind them.
 */
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "account_api.h"
#include "account_store.h"
#include "catalog.h"
#include "control_api.h"
#include "dev_server.h"
#include "document_builder.h"
#include "exit_servers.h"
#include "fault_plan.h"
#include "options.h"
#include "records.h"
#include "service_api.h"
#include "service_context.h"
#include "web_pages.h"

// The whole service: storage, exit servers, handlers and the listening server.
class DevService {
public:
    explicit DevService(Options options);
    ~DevService();

    // Opens the database, starts the exit servers and listens. `error` says what failed.
    bool start(QString* error);
    // Filled in at the end of a successful start().
    QString baseUrl() const { return m_settings.baseUrl; }
    const QList<ExitServerInfo>& exitServers() const { return m_exits.servers(); }

private:
    bool setUpTls(QString* error);
    bool loadDocumentPatch(QString* error);

    Options m_options;
    // Set only when the options name no state folder.
    std::unique_ptr<QTemporaryDir> m_tempState;
    ServiceSettings m_settings;
    AccountStore m_accounts;
    ServerCatalog m_catalog;
    DocumentBuilder m_documents;
    ReportLog m_reports;
    Outbox m_outbox;
    FaultPlan m_faults;
    ExitServers m_exits;
    ServiceContext m_context;
    ServiceApi m_serviceApi;
    AccountApi m_accountApi;
    WebPages m_webPages;
    // Stays null unless test controls are switched on; start() creates it.
    std::unique_ptr<ControlApi> m_controlApi;
    DevServer m_server;
};
