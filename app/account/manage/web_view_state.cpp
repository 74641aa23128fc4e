#include "web_view_state.h"

#include <QPointer>

#include "busy_overlay.h"
#include "fire_and_forget.h"
#include "navigator.h"
#include "ui_platform.h"

WebViewState::WebViewState(ManageContext context, QObject* parent)
    : QObject(parent), m_ctx(std::move(context)) {}

WebViewState::~WebViewState() {
    releaseBusy();
}

bool WebViewState::embedded() {
#ifdef TOVREN_EMBEDDED_BROWSER
    return true;
#else
    return false;
#endif
}

void WebViewState::setPage(const QString& fromPage, const QString& pageName, const QString& address,
                           bool holdsBusy) {
    releaseBusy();
    m_fromPage = fromPage;
    m_pageName = pageName;
    m_address = address;
    m_holdsBusy = holdsBusy;
    emit pageChanged();
}

void WebViewState::loadStarted() {
    m_loading = true;
    m_failed = false;
    m_progress = 0;
    emit loadChanged();
}

void WebViewState::loadProgress(int percent) {
    m_progress = qBound(0, percent, 100);
    emit loadChanged();
}

void WebViewState::loadFinished(bool ok) {
    m_loading = false;
    m_failed = !ok;
    if (ok)
        m_progress = 100;
    emit loadChanged();
    releaseBusy();
}

void WebViewState::openExternally() {
    fireAndForget(openInBrowser(m_address), "web page in the browser");
}

QCoro::Task<void> WebViewState::openInBrowser(QString address) {
    QPointer<WebViewState> self(this);
    UiPlatform& platform = m_ctx.services.platform;
    loadStarted();
    bool opened = false;
    try {
        opened = co_await platform.openUrl(address);
    } catch (const std::exception&) {
        opened = false;
    }
    if (self)
        self->loadFinished(opened);
}

void WebViewState::close() {
    releaseBusy();
    Navigator& navigator = m_ctx.services.navigator;
    if (m_fromPage == QLatin1String("Menu"))
        navigator.openOnTop(QStringLiteral("Menu"));
    else
        navigator.pop();
}

void WebViewState::releaseBusy() {
    if (m_holdsBusy)
        m_ctx.services.busy.hide();
    m_holdsBusy = false;
}
