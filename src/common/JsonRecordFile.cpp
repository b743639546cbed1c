/*
 * Turns a record file into a parsed JSON document, or into an outcome with a ready log line.
 * Reading passes through the bounded reader, then the parser, then a check of the top-level shape,
 * and the first stage that fails decides what happens to the file. Damaged files are renamed away,
 * special ones stay put, and a partly usable record can be copied aside instead. No state is kept
 * between calls, and logging is left to the caller.
 */
#include "common/JsonRecordFile.h"

#include <QJsonParseError>

#include <system_error>

#include "common/BoundedFile.h"

namespace ovistra {

namespace fs = std::filesystem;

namespace {

using Outcome = JsonRecordRead::Outcome;

std::string opening(const fs::path& file, const JsonRecordPolicy& policy,
                    const std::string& reason) {
    return policy.topic + file.string() + " " + reason + policy.consequence;
}

// `aside` empty: the move or copy failed for `error`.
std::string asideLine(const fs::path& file, const JsonRecordPolicy& policy,
                      const std::string& reason, const fs::path& aside, const std::string& error) {
    if (aside.empty()) {
        return opening(file, policy, reason) + "; could not be set aside (" + error + ") \u2014 " +
               policy.whenNotSetAside;
    }
    return opening(file, policy, reason) + " \u2014 kept as " + aside.string() +
           policy.whenKeptAside;
}

JsonRecordRead setAside(const fs::path& file, const JsonRecordPolicy& policy, std::string reason) {
    JsonRecordRead r;
    r.reason = std::move(reason);
    const fs::path aside = corruptAsideName(file);
    std::error_code ec;
    // Renaming moves the entry itself, so when `file` is a symbolic link, the link is moved and
    // its target stays.
    fs::rename(file, aside, ec);
    r.outcome = ec ? Outcome::notSetAside : Outcome::setAside;
    r.aside = ec ? fs::path() : aside;
    r.line = asideLine(file, policy, r.reason, r.aside, ec.message());
    return r;
}

}  // namespace

JsonRecordRead readJsonRecord(const fs::path& file, const JsonRecordPolicy& policy) {
    BoundedRead read = readFileBounded(file, FileCap::json);
    if (read.outcome == BoundedRead::Outcome::missing) {
        // The default outcome is missing, which counts as writable, so the caller may create the
        // file.
        return {};
    }
    // Must come before the `ok()` test: a FIFO is not ok either and would be renamed.
    if (read.leaveInPlace()) {
        JsonRecordRead r;
        r.outcome = Outcome::ignored;
        r.reason = read.reason;
        r.line = policy.topic + file.string() + " " + read.reason +
                 " \u2014 left where it is and ignored" + policy.consequence + policy.whenIgnored;
        return r;
    }
    if (!read.ok()) {
        return setAside(file, policy, read.reason);
    }
    // Written atomically, a record is never cut short by a crash; a hand-edited or damaged one
    // must not stop the launch all the same.
    QJsonParseError error{};
    QByteArray bytes = QByteArray::fromStdString(read.bytes);
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return setAside(file, policy,
                        "is damaged (not JSON: " + error.errorString().toStdString() + ")");
    }
    // With `array` false, `[]` parses but is set aside here, while `{}` passes as an empty record.
    if (policy.array ? !document.isArray() : !document.isObject()) {
        return setAside(file, policy, "is damaged (" + policy.wrongShape + ")");
    }
    JsonRecordRead r;
    r.outcome = Outcome::read;
    r.document = std::move(document);
    r.bytes = std::move(bytes);
    return r;
}

std::string keepCopyOfJsonRecord(const fs::path& file, const JsonRecordPolicy& policy,
                                 const std::string& reason, bool* kept) {
    const fs::path aside = corruptAsideName(file);
    std::error_code ec;
    // Without an overwrite option, an existing `aside` makes this fail rather than be replaced.
    fs::copy_file(file, aside, ec);
    if (!ec) {
        // Reuses `ec`, so the copy counts as kept only when its permissions were narrowed too.
        fs::permissions(aside, fs::perms::owner_read | fs::perms::owner_write, ec);
    }
    if (kept != nullptr) {
        *kept = !ec;
    }
    return asideLine(file, policy, reason, ec ? fs::path() : aside, ec.message());
}

}  // namespace ovistra
