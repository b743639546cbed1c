#include "services/ReportLog.h"

#include <algorithm>
#include <array>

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

// The home folder as a path prefix only: "/home/al" must not eat "/home/alice".
void replaceHome(std::string& text, std::string_view home) {
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    if (home.size() <= 1) return;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t hit = text.find(home, at);
        if (hit == std::string::npos) break;
        const std::size_t end = hit + home.size();
        const char next = end < text.size() ? text[end] : '\0';
        const bool endsPath = next == '/' || next == '\0' || next == '"' || next == '\'' ||
                              next == ' ' || next == ')' || next == ':' || next == '\n' ||
                              next == ',';
        out.append(text, at, hit - at);
        if (endsPath) {
            out.append("~");
        } else {
            out.append(home);
        }
        at = end;
    }
    out.append(text, at, std::string::npos);
    text = std::move(out);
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
void replaceBetween(std::string& text, std::string_view open, std::string_view close) {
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
            rewritten.append(kPhonePlaceholder);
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
    for (const auto& [open, close] : kForms) replaceBetween(text, open, close);
    replaceHome(text, s.home.toStdString());
    dropQueries(text);
    return text;
}

std::optional<QByteArray> attachment(const Scrub& s, std::uint64_t maxBytes) {
    const std::optional<std::string> tail = AppLog::tail(maxBytes);
    if (!tail || tail->empty()) return std::nullopt;
    const std::optional<std::string> gz = gzipMember(scrub(*tail, s));
    if (!gz) return std::nullopt;
    return QByteArray(gz->data(), static_cast<qsizetype>(gz->size()));
}

}  // namespace ovistra::ReportLog
