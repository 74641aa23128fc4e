/*
 * Reports a running connection and its traffic to the service from a detached thread, and stops
 * the connection when the answer says it is inactive. onStart records the baseline and report
 * time, then launches run, which repeats cycle until the connection stops or the settings'
 * generation moves on. cycle decides under m_mutex whether a report is due; send makes the request
 * through curlApi and returns the body. The mutex matters because a superseded worker can still be
 * alive when a new start resets the shared values.
 */
#include "status_reporter.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <thread>

#include "connection_settings.h"
#include "core_control.h"
#include "curl_api.h"

namespace {

size_t collect(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    // libcurl aborts the transfer when the returned count differs from the bytes it passed in.
    return size * count;
}

// Adds the extra trust anchors to the TLS context libcurl is about to use, next to the system's.
CURLcode addAnchors(CURL*, void* sslContext, void* pem) {
    const std::string& text = *static_cast<const std::string*>(pem);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
    if (!bio || !store)
        return CURLE_SSL_CERTPROBLEM;
    // The store takes its own reference, so each certificate is freed here. Running out of PEM
    // blocks leaves an error in OpenSSL's queue, which is cleared after the loop so that later TLS
    // calls on this thread do not take it for theirs.
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
    }
    ERR_clear_error();
    return CURLE_OK;
}

// curl drops a header written "Name:" with nothing after it; "Name;" sends it empty.
std::string header(const std::string& name, const std::string& value) {
    return value.empty() ? name + ";" : name + ": " + value;
}

}  // namespace

StatusReporter::StatusReporter(ConnectionSettings& settings, CoreControl& core, std::ostream& out,
                               Options options, Clock now, Traffic total)
    : m_settings(settings),
      m_core(core),
      m_out(out),
      m_options(std::move(options)),
      m_now(std::move(now)),
      m_total(std::move(total)) {}

StatusReporter::Clock StatusReporter::systemClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

// With a wait of 5 minutes the limit is 240, so a report is due from 230 seconds on (230 + 11 =
// 241) but not at 229.
bool StatusReporter::due(int64_t now, int64_t lastReport, int32_t updateWaitMinutes) {
    return (now - lastReport) + 11 > int64_t(updateWaitMinutes) * 60 - 60;
}

bool StatusReporter::saysInactive(const std::string& body) {
    return body.size() >= 8 && body.find("inactive") != std::string::npos;
}

void StatusReporter::onStart() {
    {
        std::lock_guard lock(m_mutex);
        m_baseline = m_total();
        m_lastReport = m_now();
    }
    const uint64_t generation = m_settings.generation();
    // Counted before the thread exists, so that the decrement at the end of run cannot come first.
    ++m_workers;
    try {
        std::thread([this, generation] { run(generation); }).detach();
    } catch (const std::system_error&) {
        --m_workers;  // no worker: this connection runs without reports
    }
}

void StatusReporter::run(uint64_t generation) {
    while (cycle(generation)) {
    }
    --m_workers;
}

bool StatusReporter::cycle(uint64_t generation) {
    // Sleeping comes first, so a stop during the sleep is noticed only when it ends.
    std::this_thread::sleep_for(m_options.cycle);
    if (!m_core.runningFlag())
        return false;
    // A later Stop or Start has superseded the start that launched this reporter: end, so that
    // reports are never sent twice. Values and generation are read together: read apart, a Start
    // in between would hand this reporter the next connection's values.
    const auto [v, read] = m_settings.versioned();
    if (read != generation)
        return false;
    const int64_t now = m_now();
    const traffic::Total current = m_total();
    bool report = false;
    traffic::Total figure = 0;
    {
        std::lock_guard lock(m_mutex);
        if (due(now, m_lastReport, v.UPDATEWAIT)) {
            report = true;
            // Set before sending: a failed report is not retried until the next one is due.
            m_lastReport = now;
            figure = traffic::growth(current, m_baseline);
        }
        m_baseline = current;
    }
    // Sent with the mutex released, so that a slow transfer does not hold up onStart.
    if (report) {
        const std::string body =
            send(v.APPURL + "api/serverstatus",
                 {header("TOKEN", v.TOKEN), header("DEVICEID", v.DEVICEID), "SERVERSTATUS: ON",
                  header("VERSION", v.VERSION), header("APP", v.APP),
                  "TRAFFIC: " + traffic::toDecimal(figure), header("SERVERID", v.SERVERID),
                  "Cache-Control: no-cache", header("User-Agent", v.UA)});
        // The transfer may outlast its connection; comparing the generation again keeps a late
        // answer from stopping a newer one.
        if (saysInactive(body) && m_settings.generation() == generation)
            m_core.stopForService();
    }
    return m_core.runningFlag() && m_settings.generation() == generation;
}

std::string StatusReporter::send(const std::string& url, const std::vector<std::string>& headers) {
    const CurlApi* api = curlApi();
    if (!api)
        return {};
    std::unique_ptr<CURL, void (*)(CURL*)> curl(api->easyInit(), api->easyCleanup);
    if (!curl)
        return {};
    curl_slist* list = nullptr;
    for (const std::string& h : headers)
        list = api->slistAppend(list, h.c_str());
    // libcurl keeps only a pointer to this list, so it must outlive easyPerform.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(list, api->slistFreeAll);
    const auto setopt = api->easySetopt;
    std::string body;
    CURL* c = curl.get();
    setopt(c, CURLOPT_URL, url.c_str());
    setopt(c, CURLOPT_HTTPGET, 1L);
    setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    setopt(c, CURLOPT_MAXREDIRS, 5L);
    // The token goes to https addresses only, redirects included.
    setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    setopt(c, CURLOPT_WRITEFUNCTION, collect);
    setopt(c, CURLOPT_WRITEDATA, &body);
    setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which does not suit a worker thread.
    setopt(c, CURLOPT_NOSIGNAL, 1L);
    setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    setopt(c, CURLOPT_TIMEOUT, m_options.transferTimeoutSeconds);
    if (!m_options.extraCaPem.empty()) {
        setopt(c, CURLOPT_SSL_CTX_FUNCTION, addAnchors);
        setopt(c, CURLOPT_SSL_CTX_DATA, &m_options.extraCaPem);
    }
    api->easyPerform(c);  // failures are not reported; the body stays as collected
    writeDiagnosticLine(m_out, body);
    return body;
}
