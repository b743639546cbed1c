/*
 * Builds the tray menu as a tree of plain entries from the current state, without touching a
 * widget. Small factories fill the entries, and menuEntries() puts them in order, using the
 * display, mode and preset helpers for the lists that depend on state. Titles, marks and enabled
 * flags are a snapshot, so the menu has to be built again to show a change. The actions run later
 * and hold the state, the settings store and the hooks by reference, so all three must outlive the
 * returned entries.
 */
#include "ui/menu/MenuModel.h"

#include <cmath>

#include "common/KeyNames.h"
#include "common/Localized.h"
#include "platform/SettingsStore.h"
#include "session/AppState.h"
#include "ui/menu/MenuBarStatus.h"

namespace ovistra::menu {

namespace {

using Entry = MenuEntry;
using Kind = MenuEntry::Kind;

// The hint is part of the title (the menu registers no key equivalents): the global hotkey.
QString withHint(const QString& title, const char* key) {
    return title + QStringLiteral("   ") + QString::fromStdString(keys::hotkeyText(key));
}

// An information line: it has no action and is disabled, so it cannot be chosen.
Entry text(QString id, QString title) {
    Entry e;
    e.kind = Kind::text;
    e.id = std::move(id);
    e.title = std::move(title);
    e.enabled = false;
    return e;
}

// The id stays empty, which findEntry() never matches.
Entry separator() {
    Entry e;
    e.kind = Kind::separator;
    e.enabled = false;
    return e;
}

Entry command(QString id, QString title, std::function<void()> action, bool enabled = true) {
    Entry e;
    e.id = std::move(id);
    e.title = std::move(title);
    e.action = std::move(action);
    e.enabled = enabled;
    return e;
}

Entry toggle(QString id, QString title, bool value, std::function<void(bool)> write,
             bool enabled = true) {
    // The action writes the opposite of the value shown when the entry was built, not of the value
    // at the click. An entry built with false writes true however often it runs, so it needs
    // rebuilding before it can switch back.
    Entry e = command(
        std::move(id), std::move(title), [value, write = std::move(write)] { write(!value); },
        enabled);
    e.checkable = true;
    e.checked = value;
    return e;
}

Entry submenu(QString id, QString title, std::vector<Entry> children, bool enabled = true) {
    Entry e;
    e.kind = Kind::submenu;
    e.id = std::move(id);
    e.title = std::move(title);
    e.children = std::move(children);
    e.enabled = enabled;
    // The loop reaches direct children only. That covers the submenus passed as disabled in this
    // menu, the presets and the pickers, whose children have none of their own.
    if (!enabled) {
        // Disabling a submenu disables everything in it.
        for (Entry& child : e.children) {
            child.enabled = false;
        }
    }
    return e;
}

// One row of a picker: the title shown and the value written when it is chosen.
template <typename T>
struct Choice {
    QString title;
    T value;
};

// A picker: one checkable entry per choice; the one equal to the bound value carries the mark.
template <typename T, typename Eq = std::equal_to<T>>
Entry picker(QString id, QString title, const std::vector<Choice<T>>& choices, const T& bound,
             std::function<void(T)> write, bool enabled = true, Eq eq = {}) {
    std::vector<Entry> children;
    int index = 0;
    for (const Choice<T>& c : choices) {
        // Ids count the position in the list, so the third depth choice is "depth.2". Reordering a
        // table changes them, and for displays the same id can mean another screen once the list
        // changes. Each action holds its own copy of the value; choosing the marked entry writes
        // that value again and does not clear it.
        Entry e = command(id + QStringLiteral(".") + QString::number(index++), c.title,
                          [write, v = c.value] { write(v); });
        e.checkable = true;
        // A bound value missing from the choices leaves the whole picker without a mark.
        e.checked = eq(c.value, bound);
        children.push_back(std::move(e));
    }
    // The id is moved only now because the loop above still needed it for the children.
    return submenu(std::move(id), std::move(title), std::move(children), enabled);
}

// Knob choices are exact values from the tables; a stored 2.5 marks nothing.
bool sameKnob(double a, double b) {
    // The tolerance absorbs floating-point noise: 0.1 + 0.2 differs from 0.3 by less than 1e-16
    // and still matches, while neighbouring choices are far apart.
    return std::abs(a - b) < 1e-9;
}

// Built without picker() because the mark comes from matchesPreset() and the action has to check
// the status and save as well. The ids end in the preset's raw name, not in a position.
std::vector<Entry> presetEntries(AppState& s, platform::SettingsStore& store) {
    std::vector<Entry> out;
    for (ScenePreset preset :
         {ScenePreset::general, ScenePreset::still, ScenePreset::motion, ScenePreset::highSpeed}) {
        Entry e =
            command(QStringLiteral("preset.") + QString::fromUtf8(ovistra::rawValue(preset).data()),
                    s.presetName(preset), [&s, &store, preset] {
                        // Checked again at the click: the entry's enabled flag dates from when the
                        // menu was built, and converting may have begun since.
                        if (s.status().isActive()) {
                            return;
                        }
                        s.applyPreset(preset);
                        store.set("ui.scenePreset", std::string(ovistra::rawValue(preset)));
                    });
        e.checkable = true;
        e.checked = s.matchesPreset(preset);
        out.push_back(std::move(e));
    }
    return out;
}

// Lists the displays offered as source (`sources` true) or as output. The persistent key is the
// value and the name only the label, so two screens of the same name stay distinct choices.
std::vector<Choice<std::optional<QString>>> displayChoices(const AppState& s, bool sources) {
    std::vector<Choice<std::optional<QString>>> out;
    for (const DisplayInfo& d : s.displays()) {
        // Left out of both lists.
        if (d.isOwnVirtual) {
            continue;
        }
        const QString key = QString::fromStdString(d.persistentKey);
        bool keep;
        if (sources) {
            // A built-in display is kept whatever the other tests say. Another one is kept only if
            // it is neither marked as glasses nor listed in the overrides.
            keep = d.isBuiltin || (!d.isGlasses && !s.glassesOverrides().contains(key));
        } else {
            // Drops the display already used as source: with A as source, A and B leave only B. In
            // single-glasses mode, or with no source set, nothing is dropped here.
            keep = s.singleGlassesMode() || !s.sourceKey() || *s.sourceKey() != key;
        }
        if (keep) {
            out.push_back({QString::fromStdString(d.name), key});
        }
    }
    return out;
}

// Gives the mode stored for the current output, or -1 when there is no output or no stored mode.
// The -1 equals the value of the Auto choice in the resolution picker, so Auto gets the mark.
std::int64_t outputModeValue(const AppState& s) {
    if (!s.outputKey()) {
        return -1;
    }
    const auto& prefs = s.outputModePrefs();
    auto it = prefs.find(*s.outputKey());
    return it == prefs.end() ? -1 : it->second;
}

}  // namespace

QUrl webPageUrl(const QString& webBaseUrl, const QString& path) {
    // The two parts are joined as they are, so one of them must supply the slash between them.
    // Strict mode rejects malformed text instead of repairing it.
    QUrl url(webBaseUrl + path, QUrl::StrictMode);
    // A path such as "/guide" on its own is relative, and a scheme without a host names no web
    // page; both give an empty URL, which the caller tests for.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return {};
    }
    return url;
}

// Searches depth first, an entry before its children, and returns the first match or null. The
// pointer refers into the caller's vector and is good only until that vector is changed or
// destroyed.
const MenuEntry* findEntry(const std::vector<MenuEntry>& entries, const QString& id) {
    for (const MenuEntry& e : entries) {
        if (e.id == id && !id.isEmpty()) {
            return &e;
        }
        if (const MenuEntry* inner = findEntry(e.children, id)) {
            return inner;
        }
    }
    return nullptr;
}

std::vector<MenuEntry> menuEntries(AppState& s, platform::SettingsStore& store,
                                   const MenuHooks& hooks, const QString& webBaseUrl) {
    const AppLanguage l = s.language();
    // Read once so that the Start/Stop title, its action and the locks below agree with each
    // other.
    const bool active = s.status().isActive();
    std::vector<Entry> m;

    m.push_back(text(QStringLiteral("status"), statusLine(s)));
    m.push_back(separator());
    // The action uses the captured flag, so a click does what the title said even if the status
    // has changed since. Stop is available whenever converting is active; Start needs a ready
    // selection.
    m.push_back(command(
        QStringLiteral("start"),
        withHint(active ? localized(l, "Stop", "หยุด") : localized(l, "Start 3D", "เริ่ม 3D"), "S"),
        [&s, active] { active ? s.stop() : s.startRequested(); }, active || s.selectionReady()));
    // Locked while active, as are the format and performance choices below; ratio, resolution and
    // the 3D image settings stay open.
    m.push_back(submenu(QStringLiteral("preset"), localized(l, "Preset", "พรีเซ็ต"),
                        presetEntries(s, store), !active));
    m.push_back(separator());

    // The choices are optional strings only to match the type of the bound key. Each holds a real
    // key, so with no display selected nothing is marked, and the menu offers no way to clear the
    // selection.
    m.push_back(picker<std::optional<QString>>(
        QStringLiteral("source"), localized(l, "Source Display", "จอต้นทาง"),
        displayChoices(s, true), s.sourceKey(),
        [&s](std::optional<QString> v) { s.setSourceKey(std::move(v)); }));
    m.push_back(picker<std::optional<QString>>(
        QStringLiteral("output"), localized(l, "Output Display (Glasses)", "จอแสดงผล (แว่น)"),
        displayChoices(s, false), s.outputKey(),
        [&s](std::optional<QString> v) { s.setOutputKey(std::move(v)); }));
    m.push_back(toggle(QStringLiteral("blank"),
                       localized(l, "Blank source screen while converting", "ปิดภาพจอต้นทางขณะแปลง"),
                       s.blankSourceDuringConvert(),
                       [&s](bool v) { s.setBlankSourceDuringConvert(v); }));
    m.push_back(toggle(
        QStringLiteral("remote"), QStringLiteral("Remote Screen"), s.remoteScreenMode(),
        [&s](bool v) { s.setRemoteScreenMode(v); }, !s.singleGlassesMode()));
    // Present only in remote mode, so the positions of later entries shift; look them up by id
    // instead of index.
    if (s.remoteScreenMode()) {
        m.push_back(text(QStringLiteral("remoteLine"), remoteLine(s.remotePhase(), l)));
    }
    m.push_back(picker<SBSFormat>(
        QStringLiteral("format"), localized(l, "3D Format", "รูปแบบ 3D"),
        {{QStringLiteral("Auto"), SBSFormat::auto_},
         {QStringLiteral("Full-SBS"), SBSFormat::full},
         {QStringLiteral("Half-SBS"), SBSFormat::half}},
        s.sbsFormat(), [&s](SBSFormat v) { s.setSbsFormat(v); }, !active));
    // Auto always comes first and has the id "resolution.0"; the modes on offer follow it. A
    // stored mode that is no longer offered leaves the picker unmarked.
    std::vector<Choice<std::int64_t>> modes{{QString::fromStdString(s.autoModeLabel()), -1}};
    for (const OutputModeOption& o : s.availableOutputModes()) {
        modes.push_back({QString::fromStdString(o.label), o.id});
    }
    // The write turns -1 back into nullopt, the reverse of outputModeValue(), so the marker value
    // never reaches the state.
    m.push_back(picker<std::int64_t>(
        QStringLiteral("resolution"), localized(l, "Resolution", "ความละเอียด"), modes,
        outputModeValue(s), [&s](std::int64_t v) {
            s.setOutputModePref(v == -1 ? std::nullopt : std::optional<std::int64_t>(v));
        }));
    m.push_back(picker<OutputRatioMode>(QStringLiteral("ratio"), localized(l, "Ratio", "สัดส่วนภาพ"),
                                        {{localized(l, "Fit", "คงสัดส่วน"), OutputRatioMode::fit},
                                         {localized(l, "Stretch", "ยืด"), OutputRatioMode::stretch}},
                                        s.outputRatio(),
                                        [&s](OutputRatioMode v) { s.setOutputRatio(v); }));
    m.push_back(separator());

    std::vector<Entry> image;
    // The explicit `true` is the default for `enabled`, spelled out only to reach the comparison
    // argument after it. The setter gets the factor named in the title, 1.5 for "1.5x".
    image.push_back(picker<double>(
        QStringLiteral("depth"), localized(l, "Depth", "ความลึก"),
        {{QStringLiteral("Soft (0.5x)"), 0.5},
         {QStringLiteral("Natural (1x)"), 1.0},
         {QStringLiteral("Boost (1.5x)"), 1.5},
         {QStringLiteral("Deep (2x)"), 2.0},
         {QStringLiteral("Extreme (3x)"), 3.0}},
        s.depthStrengthPercent(), [&s](double v) { s.setDepthStrengthPercent(v); }, true,
        sameKnob));
    // This toggle does not lock the manual picker below it, which stays enabled either way; the
    // same goes for the smoothing pair.
    image.push_back(toggle(QStringLiteral("autoConvergence"),
                           localized(l, "Auto Convergence", "ระนาบจออัตโนมัติ"), s.autoConvergence(),
                           [&s](bool v) { s.setAutoConvergence(v); }));
    image.push_back(picker<double>(
        QStringLiteral("convergence"), localized(l, "Convergence", "ระนาบจอ"),
        {{QStringLiteral("0"), 0.0},
         {QStringLiteral("0.25"), 0.25},
         {QStringLiteral("0.5"), 0.5},
         {QStringLiteral("0.75"), 0.75},
         {QStringLiteral("1"), 1.0}},
        s.convergence(), [&s](double v) { s.setConvergence(v); }, true, sameKnob));
    image.push_back(toggle(QStringLiteral("autoSmoothing"),
                           localized(l, "Auto Smoothing", "ปรับความนุ่มนวลอัตโนมัติ"), s.autoSmoothing(),
                           [&s](bool v) { s.setAutoSmoothing(v); }));
    image.push_back(picker<double>(
        QStringLiteral("smoothing"), localized(l, "Depth Smoothing", "ความนุ่มนวลของความลึก"),
        {{QStringLiteral("0"), 0.0},
         {QStringLiteral("0.3"), 0.3},
         {QStringLiteral("0.6"), 0.6},
         {QStringLiteral("0.9"), 0.9}},
        s.smoothing(), [&s](double v) { s.setSmoothing(v); }, true, sameKnob));
    image.push_back(separator());
    image.push_back(toggle(QStringLiteral("swapEyes"), localized(l, "Swap L/R", "สลับตา L/R"),
                           s.swapEyes(), [&s](bool v) { s.setSwapEyes(v); }));
    image.push_back(toggle(QStringLiteral("invertDepth"),
                           localized(l, "Invert Depth", "กลับด้านความลึก"), s.invertDepth(),
                           [&s](bool v) { s.setInvertDepth(v); }));
    m.push_back(
        submenu(QStringLiteral("image"), localized(l, "3D Image", "ภาพ 3D"), std::move(image)));

    // The entries inside are locked one by one while active, but the submenu itself stays enabled,
    // so the current values can still be read.
    std::vector<Entry> perf;
    perf.push_back(picker<DepthQuality>(
        QStringLiteral("quality"), localized(l, "Performance Mode", "โหมดการทำงาน"),
        {{localized(l, "Maximum", "สูงสุด"), DepthQuality::high},
         {localized(l, "Balanced", "สมดุล"), DepthQuality::balanced},
         {localized(l, "Efficient", "ประหยัด"), DepthQuality::fast}},
        s.depthQuality(), [&s](DepthQuality v) { s.setDepthQuality(v); }, !active));
    // 0 is the value for no limit, not a rate of zero.
    perf.push_back(picker<std::int64_t>(
        QStringLiteral("maxFPS"), localized(l, "Max FPS", "FPS สูงสุด"),
        {{QStringLiteral("30"), 30},
         {QStringLiteral("60"), 60},
         {localized(l, "Unlimited", "ไม่จำกัด"), 0}},
        s.maxFPS(), [&s](std::int64_t v) { s.setMaxFPS(v); }, !active));
    perf.push_back(picker<CaptureResPref>(
        QStringLiteral("captureRes"), localized(l, "Capture Resolution", "ความละเอียดการจับภาพ"),
        {{QStringLiteral("Auto"), CaptureResPref::auto_},
         {QStringLiteral("Native"), CaptureResPref::native},
         {QStringLiteral("1440p"), CaptureResPref::r1440},
         {QStringLiteral("1080p"), CaptureResPref::r1080},
         {QStringLiteral("720p"), CaptureResPref::r720},
         {QStringLiteral("480p"), CaptureResPref::r480}},
        s.captureResPref(), [&s](CaptureResPref v) { s.setCaptureResPref(v); }, !active));
    perf.push_back(toggle(
        QStringLiteral("movieSync"),
        localized(l, "Motion Enhancement", "เพิ่มประสิทธิภาพของภาพเคลื่อนไหว"), s.movieSync(),
        [&s](bool v) { s.setMovieSync(v); }, !active));
    m.push_back(submenu(QStringLiteral("performance"), localized(l, "Performance", "ประสิทธิภาพ"),
                        std::move(perf)));
    m.push_back(separator());

    // Each language is named in its own script without localized(), so a reader can find it
    // whichever language is on. The titles already built keep the old language until the menu is
    // rebuilt.
    m.push_back(picker<AppLanguage>(
        QStringLiteral("language"), localized(l, "Language", "ภาษา"),
        {{QStringLiteral("English"), AppLanguage::en}, {QString::fromUtf8("ไทย"), AppLanguage::th}},
        l, [&s](AppLanguage v) { s.setLanguage(v); }));
    m.push_back(toggle(QStringLiteral("pin"),
                       withHint(localized(l, "Pin on top", "แสดงแอปบนสุดของหน้าจอเสมอ"), "P"),
                       s.pinOnTop(), [&s](bool v) { s.setPinOnTop(v); }));
    m.push_back(separator());

    // Makes one action per page. The returned lambda copies the base address and keeps the path
    // pointer, which stays valid because the callers pass string literals; the hooks are still the
    // caller's object. The URL is put together only at the click.
    const auto web = [&hooks, webBaseUrl](const char* path) {
        return [&hooks, webBaseUrl, path] {
            const QUrl url = webPageUrl(webBaseUrl, QString::fromUtf8(path));
            // With no usable URL or no hook the click does nothing.
            if (!url.isEmpty() && hooks.openUrl) {
                hooks.openUrl(url);
            }
        };
    };
    m.push_back(
        command(QStringLiteral("guide"), localized(l, "User Guide", "คู่มือการใช้งาน"), web("/guide")));
    m.push_back(command(QStringLiteral("terms"), localized(l, "Terms of Use", "ข้อกำหนดการใช้งาน"),
                        web("/legal/terms")));
    m.push_back(command(QStringLiteral("privacy"),
                        localized(l, "Privacy Policy", "นโยบายความเป็นส่วนตัว"),
                        web("/legal/privacy")));
    m.push_back(command(QStringLiteral("website"), localized(l, "Visit Website", "เยี่ยมชมเว็บไซต์"),
                        web("/")));
    m.push_back(separator());
    m.push_back(command(QStringLiteral("open"),
                        withHint(localized(l, "Open Ovistra", "เปิด Ovistra"), "W"), [&hooks] {
                            // Calling an empty std::function throws, so a hook left unset is
                            // skipped here and in the quit entry.
                            if (hooks.showMainWindow) hooks.showMainWindow();
                        }));
    m.push_back(
        command(QStringLiteral("quit"), localized(l, "Quit Ovistra", "ออกจาก Ovistra"), [&hooks] {
            if (hooks.quit) hooks.quit();
        }));
    return m;
}

}  // namespace ovistra::menu
