#include "updater/http.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "updater/builtin_roots.hpp"
#include "updater/text.hpp"

namespace updater {

namespace {

// Called only for statuses of 400 and up, since those are what FAILONERROR turns into an HTTP
// error. Codes without a phrase fall back to their class: 499 gives "Client Error", 599 "Server
// Error".
std::string_view reason_phrase(long status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 511:
            return "Network Authentication Required";
        default:
            return status < 500 ? "Client Error" : "Server Error";
    }
}

bool is_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = url[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != scheme[i]) return false;
    }
    return true;
}

// The URL as it goes on the wire: blanks, quotes, angle brackets and bytes beyond ASCII after the
// host are percent-encoded, as a browser would send them; the HTTP library refuses a blank.
std::string request_target(std::string_view url) {
    constexpr std::size_t after_scheme = 8;  // "https://"
    // Searching from index 8 skips the slashes of the scheme. Without a path, query or fragment
    // the search gives npos; the clamp then leaves an empty tail and the URL is copied unchanged.
    const std::size_t path = std::min(url.find_first_of("/?#", after_scheme), url.size());
    std::string out(url.substr(0, path));
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : url.substr(path)) {
        const auto c = static_cast<unsigned char>(ch);
        // A percent sign is left alone, so existing escapes are not encoded twice. A blank, 0x20,
        // becomes "%20": high nibble 2, low nibble 0.
        if (c == ' ' || c == '"' || c == '<' || c == '>' || c >= 0x80) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

// Where a response body goes: a string for small texts, or a file with a running hash.
struct Sink {
    std::uint64_t limit = 0;
    std::uint64_t received = 0;
    bool over_limit = false;
    // Whenever file is set, hash must point to an initialised context, because on_body updates it
    // without a check.
    std::string* text = nullptr;
    AnonymousFile* file = nullptr;
    EVP_MD_CTX* hash = nullptr;
    std::optional<Error> write_failure;
    // The stall watch: body bytes received when the current window began, and when it began.
    StallRule stall;
    std::uint64_t window_bytes = 0;
    std::chrono::steady_clock::time_point window_start = std::chrono::steady_clock::now();
    bool stalled = false;
};

// Called by the HTTP library at least once a second while a transfer runs.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& sink = *static_cast<Sink*>(user);
    const auto now = std::chrono::steady_clock::now();
    // Enough new bytes open a new window; otherwise the old one keeps running. With a minimum of
    // 1024, going from 4096 to 5000 bytes adds only 904, so the window keeps its start and the
    // transfer counts as stalled once the window's full time has passed. A minimum of 0 turns the
    // watch off.
    if (sink.received - sink.window_bytes >= sink.stall.min_bytes) {
        sink.window_bytes = sink.received;
        sink.window_start = now;
    } else if (now - sink.window_start >= sink.stall.window) {
        sink.stalled = true;
        // A non-zero return makes libcurl abort the transfer.
        return 1;
    }
    return 0;
}

std::string stall_text(const StallRule& rule) {
    const auto ms = rule.window.count();
    // Whole seconds read as such: 30000 gives "30 s", while 1500 stays "1500 ms".
    const std::string window =
        ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "transfer stalled: fewer than " + std::to_string(rule.min_bytes) + " bytes in " + window;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    const size_t n = size * count;
    // Checked before anything is stored, so a body of exactly limit bytes passes and received
    // never goes beyond it. Returning fewer bytes than were delivered makes libcurl fail the
    // transfer.
    if (sink.received + n > sink.limit) {
        sink.over_limit = true;
        return 0;
    }
    sink.received += n;
    if (sink.text) sink.text->append(data, n);
    if (sink.file) {
        if (auto written = sink.file->write_all({data, n}); !written) {
            sink.write_failure = written.error();
            return 0;
        }
        // Hashed only after the write succeeded and in arrival order, so the digest describes what
        // was written to the file.
        EVP_DigestUpdate(sink.hash, data, n);
    }
    return n;
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

Result<void> perform(const std::string& url, const HttpSettings& settings, Sink& sink) {
    if (!is_https(url)) return Error("refusing to fetch " + url + ": only https URLs are allowed");
    for (const char c : url) {
        // The cast matters: where char is signed, bytes beyond ASCII are negative and would count
        // as control characters. Blanks pass here because request_target encodes them.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return Error("refusing to fetch " + in_quotes(url) +
                         ": the URL holds control characters");
        }
    }
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return Error("error sending request for url (" + url + "): cannot create a client");
    CURL* h = handle.get();

    std::string roots(reinterpret_cast<const char*>(kBuiltinRoots), kBuiltinRootsSize);
    if (!settings.extra_root_pem.empty()) {
        // The line break keeps the extra certificate's first line from running into the last line
        // of the built-in bundle.
        roots += '\n';
        roots += settings.extra_root_pem;
    }
    curl_blob blob{roots.data(), roots.size(), CURL_BLOB_COPY};
    std::array<char, CURL_ERROR_SIZE> errbuf{};

    const std::string target = request_target(url);
    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // is_https sees only the first URL; this option holds redirect targets to https as well.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Trust only the built-in roots: no system store may add to them.
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    // Lets libcurl refuse a body whose announced length is too large. A body without an announced
    // length is caught by the count in on_body.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_body));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf.data());
    sink.stall = settings.stall;
    // Restarted here so that set-up time does not count. Waiting for the first body byte does
    // count. With the default settings the 15 s total timeout ends a transfer before the 30 s
    // window can.
    sink.window_start = std::chrono::steady_clock::now();
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);

    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_OK) return {};
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return Error("HTTP status " + std::to_string(status) + " " +
                     std::string(reason_phrase(status)) + " for url (" + url + ")");
    }
    // The Sink's flags are read before the general message below, because an abort from a callback
    // reaches this point only as a generic libcurl code that does not tell the reason.
    if (sink.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
        return Error("response body from " + url + " is larger than " +
                     std::to_string(settings.max_body) + " bytes");
    }
    if (sink.write_failure) return Error("store response body from " + url, *sink.write_failure);
    if (sink.stalled) {
        return Error("error sending request for url (" + url + ")", Error(stall_text(sink.stall)));
    }
    // libcurl may leave the error buffer empty; the code's standard text then stands in.
    const std::string detail = errbuf[0] != '\0' ? errbuf.data() : curl_easy_strerror(code);
    return Error("error sending request for url (" + url + ")", Error(detail));
}

}  // namespace

// Global set-up covers the whole process, so it should run once at start, before other threads use
// the library.
Result<void> start_http_runtime() {
    const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) return Error(curl_easy_strerror(code));
    return {};
}

Result<std::string> fetch_text(const std::string& url, const HttpSettings& settings) {
    std::string body;
    Sink sink;
    sink.limit = settings.max_body;
    sink.text = &body;
    if (auto done = perform(url, settings, sink); !done) return done.error();
    // The limit applied to the raw bytes. Each U+FFFD takes three bytes in UTF-8, so the decoded
    // text can be longer than max_body.
    return decode_utf8_lossy(body);
}

Result<Download> download_to_file(const std::string& url, const HttpSettings& settings) {
    auto file = AnonymousFile::create();
    if (!file) return file.error();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) {
        return Error("cannot start SHA-256");
    }
    Sink sink;
    sink.limit = settings.max_body;
    sink.file = &file.value();
    sink.hash = hash.get();
    if (auto done = perform(url, settings, sink); !done) return done.error();

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(hash.get(), digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return Download{std::move(file.value()), sink.received, std::move(hex)};
}

}  // namespace updater
