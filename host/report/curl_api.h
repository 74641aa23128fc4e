#pragma once

#include <curl/curl.h>

// The libcurl entry points the reporter uses. On Linux the library is loaded the first time they
// are asked for, not at start: libcurl and the eighteen libraries it brings cost start-up time
// for a report that is first sent minutes later. Elsewhere they are the linked functions.
struct CurlApi {
    CURL* (*easyInit)();
    void (*easyCleanup)(CURL*);
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyPerform)(CURL*);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
};

// The entry points, with the library initialised once; nullptr when libcurl cannot be loaded
// (then no report is sent, and the reason is written once to standard error).
const CurlApi* curlApi();
