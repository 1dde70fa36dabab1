/*
 * Carries one update from the version check to the replaced files. check_and_apply clears old
 * leftovers, reads the manifest and stops unless the version there is newer; otherwise it fetches
 * the checksum, then the archive, and passes it to unpack. The first error ends the sequence, so
 * unpacking starts only after the SHA-256 has matched. All URLs are built from the configured
 * base.
 */
#include "updater/update.hpp"

#include "updater/http.hpp"
#include "updater/log.hpp"
#include "updater/text.hpp"
#include "updater/version.hpp"

namespace updater {

namespace {

// The values are matched to the fields by position, so their order has to follow HttpSettings.
HttpSettings text_settings(const UpdateOptions& options) {
    return {options.text_timeout, kMaxTextBytes, options.extra_root_pem, options.stall};
}

// The archive in a temporary file whose SHA-256 matched the expected token.
Result<Download> download_verified(const std::string& url, std::string_view expected,
                                   const UpdateOptions& options) {
    auto download = download_to_file(
        url, {options.archive_timeout, kMaxArchiveBytes, options.extra_root_pem, options.stall});
    if (!download) return download.error();
    // An exact text comparison, letter case included.
    if (download->sha256 != expected) {
        return Error("checksum mismatch for " + url + "\n  expected " + std::string(expected) +
                     "\n  got      " + download->sha256);
    }
    log::updater().debug("SHA-256 verified \u2713");
    return download;
}

}  // namespace

Result<Manifest> fetch_manifest(const std::string& cdn_base, const UpdateOptions& options) {
    // The base is joined as given, so one that ends in a slash produces two.
    const std::string url = cdn_base + "/version.json";
    log::updater().debug("{}", log::with_fields("fetching version manifest", {{"url", url}}));
    auto text = fetch_text(url, text_settings(options));
    if (!text) return Error("failed to fetch version.json", text.error());
    auto manifest = parse_manifest(*text);
    if (!manifest) return Error("could not parse version.json", manifest.error());
    return manifest;
}

Result<UpdateOutcome> check_and_apply(const UpdateConfig& config, const UpdateOptions& options) {
    // Both sweeps come before any network step, so leftovers go even when the check fails or finds
    // nothing new.
    cleanup_stale_self_backup(config.install_dir);
    remove_leftover_temp_files(config.install_dir);

    auto manifest = fetch_manifest(config.cdn_base, options);
    if (!manifest) return manifest.error();
    // Refers into manifest, which therefore has to live to the end of the function.
    const std::string& latest = manifest->client_version;
    log::updater().info(
        "{}", log::with_fields("version check", {{"current", log::text_value(CURRENT_VERSION)},
                                                 {"latest", latest}}));
    // Tested first so that an equal version does not reach the message about a local build being
    // ahead.
    if (latest == CURRENT_VERSION) return UpdateOutcome{NoUpdate{}};
    if (!is_newer(latest, CURRENT_VERSION)) {
        log::updater().info("local build is ahead of CDN \u2014 skipping update");
        return UpdateOutcome{NoUpdate{}};
    }

    const auto platform = manifest->platforms.find(std::string(current_platform()));
    if (platform == manifest->platforms.end()) {
        return Error("no release for platform '" + std::string(current_platform()) +
                     "' in manifest");
    }
    // The ending of this URL later selects the archive format in unpack, so an unknown ending is
    // noticed only after the download.
    const std::string archive_url = config.cdn_base + "/" + platform->second;
    const std::string checksum_url = archive_url + ".sha256";
    log::updater().info(
        "{}", log::with_fields("downloading update\u2026", {{"archive_url", archive_url}}));

    // Fetched before the archive, so a missing or empty checksum costs no large download.
    auto checksum = fetch_text(checksum_url, text_settings(options));
    if (!checksum) return Error("could not fetch checksum file", checksum.error());
    // A view into the checksum text, which must outlive the comparison. Text like "abc123
    // app.zip" gives "abc123".
    const std::string_view expected = first_token(*checksum);
    if (expected.empty()) return Error("checksum file was empty");

    auto archive = download_verified(archive_url, expected, options);
    if (!archive) return archive.error();
    log::updater().info("{}", log::with_fields("download complete \u2014 unpacking\u2026",
                                               {{"bytes", std::to_string(archive->bytes)}}));

    if (auto unpacked = unpack(archive->file, archive_url, config.install_dir, options.unpack);
        !unpacked) {
        return unpacked.error();
    }
    log::updater().info(
        "{}", log::with_fields("update applied \u2713",
                               {{"from", log::text_value(CURRENT_VERSION)}, {"to", latest}}));
    return UpdateOutcome{UpdateApplied{std::string(CURRENT_VERSION), latest}};
}

}  // namespace updater
