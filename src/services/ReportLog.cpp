#include "services/ReportLog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "common/AppLog.h"
#include "common/LogFile.h"

namespace ovistra::ReportLog {

namespace {

using namespace std::string_view_literals;

// Replaces every occurrence of `what` in `text` (left to right, not overlapping).
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t hit = text.find(what, at);
        if (hit == std::string::npos) break;
        out.append(text, at, hit - at);
        out.append(with);
        at = hit + what.size();
    }
    out.append(text, at, std::string::npos);
    text = std::move(out);
}

// Whether `c` (NUL: the end of the text) ends a folder's name in a path.
bool endsPathPart(char c) {
    return c == '/' || c == '\0' || c == '"' || c == '\'' || c == ' ' || c == ')' || c == ':' ||
           c == '\n' || c == ',';
}

// Part of a word: letters, digits, '_' and every byte of a multi-byte UTF-8 character.
bool wordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || c == '_' || u >= 0x80;
}

// Replaces every occurrence of `what` (left to right, not overlapping) that `accept` takes,
// given the characters just before and just after it (NUL at either end of the text).
template <typename Accept>
void replaceWhere(std::string& text, std::string_view what, std::string_view with, Accept accept) {
    if (what.empty()) return;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t hit = text.find(what, from);
        if (hit == std::string::npos) break;
        const std::size_t end = hit + what.size();
        const char before = hit > 0 ? text[hit - 1] : '\0';
        const char after = end < text.size() ? text[end] : '\0';
        if (!accept(before, after)) {
            from = hit + 1;
            continue;
        }
        out.append(text, at, hit - at);
        out.append(with);
        at = from = end;
    }
    out.append(text, at, std::string::npos);
    text = std::move(out);
}

// `what` stands as a whole between `before` and `after`: it neither continues nor is continued
// by a word ("Al" is not in "Also"; "Alice's PC" is in "'Alice's PC'").
bool standsAlone(std::string_view what, char before, char after) {
    const bool placeholder = before == '<' && after == '>';  // what an earlier name became
    return !placeholder && (!wordByte(what.front()) || !wordByte(before)) &&
           (!wordByte(what.back()) || !wordByte(after));
}

// The home folder as a path prefix only: "/home/al" must not eat "/home/alice".
void replaceHome(std::string& text, std::string_view home) {
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    if (home.size() <= 1) return;
    replaceWhere(text, home, "~",
                 [](char before, char after) { return !wordByte(before) && endsPathPart(after); });
}

// Names that identify no one and are everyday words of the log, which a user may still log in
// as or name a computer: they are left where they are not a folder of a path.
bool genericName(std::string_view name) {
    static constexpr std::array<std::string_view, 6> kGeneric{
        "root", "user", "admin", "guest", "localhost", "localhost.localdomain"};
    return std::find(kGeneric.begin(), kGeneric.end(), name) != kGeneric.end();
}

void replaceComputerNames(std::string& text, const QStringList& names) {
    std::vector<std::string> all;
    for (const QString& name : names) {
        const std::string n = name.trimmed().toStdString();
        all.push_back(n);
        // "alice-laptop.fritz.box" also goes by "alice-laptop".
        const std::size_t dot = n.find('.');
        if (dot != std::string::npos && dot > 0) all.push_back(n.substr(0, dot));
    }
    // The longest first, so a name that contains a shorter one goes whole.
    std::sort(all.begin(), all.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& n : all) {
        // A one- or two-letter name would blank out ordinary words; the log's own form below
        // still catches it where it names the computer.
        if (n.size() < 3 || genericName(n)) continue;
        replaceWhere(text, n, kComputerPlaceholder,
                     [&n](char before, char after) { return standsAlone(n, before, after); });
    }
}

void replaceUserName(std::string& text, std::string_view user) {
    if (user.empty() || user.find('/') != std::string_view::npos) return;
    const bool asWord = user.size() >= 3 && !genericName(user);
    replaceWhere(text, user, kUserPlaceholder, [&](char before, char after) {
        return (before == '/' && endsPathPart(after)) ||
               (asWord && standsAlone(user, before, after));
    });
}

// A display's key is "vendor-model-serial-name"; where the log names one, the serial goes.
void replaceDisplaySerials(std::string& text) {
    static constexpr std::array<std::string_view, 2> kOpeners{"glasses vanished (",
                                                              "s after vanishing ("};
    for (std::string_view opener : kOpeners) {
        for (std::size_t at = text.find(opener); at != std::string::npos;
             at = text.find(opener, at + 1)) {
            // Past the vendor and model numbers, each with its '-'.
            std::size_t p = at + opener.size();
            bool shaped = true;
            for (int field = 0; field < 2 && shaped; ++field) {
                const std::size_t digits = p;
                while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
                shaped = p > digits && p < text.size() && text[p] == '-';
                ++p;
            }
            const std::size_t serial = p;
            while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
            if (!shaped || p == serial || p >= text.size() || text[p] != '-') continue;
            text.replace(serial, p - serial, kSerialPlaceholder);
        }
    }
}

bool endsUrl(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '"' || c == '\'' || c == '<' ||
           c == '>' || c == ')' || c == ']';
}

// "scheme://host/path?query#fragment" keeps "scheme://host/path".
void dropQueries(std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t sep = text.find("://", at);
        if (sep == std::string::npos) break;
        std::size_t end = sep + 3;
        while (end < text.size() && !endsUrl(text[end])) ++end;
        const std::size_t cut = text.find_first_of("?#", sep + 3);
        if (cut != std::string::npos && cut < end) {
            out.append(text, at, cut - at);
        } else {
            out.append(text, at, end - at);
        }
        at = end;
    }
    out.append(text, at, std::string::npos);
    text = std::move(out);
}

// Replaces the text between `open` and `close` on each line that holds `open` (the last
// `close` of that line, so a name holding the closing mark is still covered).
void replaceBetween(std::string& text, std::string_view open, std::string_view close,
                    std::string_view placeholder) {
    std::string out;
    out.reserve(text.size());
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string_view line(text.data() + lineStart, lineEnd - lineStart);
        std::string rewritten;
        std::size_t from = 0;
        while (true) {
            const std::size_t o = line.find(open, from);
            if (o == std::string_view::npos) break;
            const std::size_t c = line.rfind(close);
            if (c == std::string_view::npos || c < o + open.size()) break;
            rewritten.append(line.substr(from, o + open.size() - from));
            rewritten.append(placeholder);
            from = c;
        }
        rewritten.append(line.substr(from));
        out.append(rewritten);
        if (lineEnd < text.size()) out.push_back('\n');
        lineStart = lineEnd + 1;
    }
    if (!text.empty() && text.back() == '\n' && (out.empty() || out.back() != '\n'))
        out.push_back('\n');
    text = std::move(out);
}

}  // namespace

std::string scrub(std::string_view log, const Scrub& s) {
    std::string text(log);
    // Names first: a phone may be called after a path or carry a link in its name.
    QStringList names = s.phoneNames;
    // The longest first, so a name that contains a shorter one goes whole.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& name : names) {
        const std::string n = name.trimmed().toStdString();
        // A one- or two-letter name would blank out ordinary words; the log's own forms below
        // still catch it where it names the phone.
        if (n.size() >= 3) replaceAll(text, n, kPhonePlaceholder);
    }
    // Where the log names a phone by its description.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kForms{{
        {"confirm(\""sv, "\")"sv},
        {"connected(\""sv, "\")"sv},
        {"noGlasses(\""sv, "\")"sv},
        {"remote: hello "sv, " · glasses"sv},
        {"remote: paired '"sv, "' ("sv},
        {" → Remote ("sv, ") · capture"sv},
    }};
    for (const auto& [open, close] : kForms) replaceBetween(text, open, close, kPhonePlaceholder);
    replaceHome(text, s.home.toStdString());
    // Before the names below: a placeholder's '<' would end a URL early, leaving its query.
    dropQueries(text);
    replaceComputerNames(text, s.computerNames);
    // Where the log names the computer by the name it is announced under (cut to 63 bytes).
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kComputerForms{{
        {"remote: announced as 'Ovistra "sv, "' ("sv},
        {"remote: service name 'Ovistra "sv, "' taken"sv},
        {" — announcing as 'Ovistra "sv, "'"sv},
    }};
    for (const auto& [open, close] : kComputerForms) {
        replaceBetween(text, open, close, kComputerPlaceholder);
    }
    replaceUserName(text, s.userName.trimmed().toStdString());
    replaceDisplaySerials(text);
    return text;
}

QString loginName() {
    // The account the process runs as; the environment only where the password database has
    // no entry for it (a container's user).
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr && *found->pw_name != '\0') {
        return QString::fromLocal8Bit(found->pw_name);
    }
    for (const char* variable : {"USER", "LOGNAME"}) {
        QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) return value;
    }
    return {};
}

std::optional<QByteArray> attachment(const Scrub& s, std::uint64_t maxBytes) {
    const std::optional<std::string> tail = AppLog::tail(maxBytes);
    if (!tail || tail->empty()) return std::nullopt;
    const std::optional<std::string> gz = gzipMember(scrub(*tail, s));
    if (!gz) return std::nullopt;
    return QByteArray(gz->data(), static_cast<qsizetype>(gz->size()));
}

}  // namespace ovistra::ReportLog
