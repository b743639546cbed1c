#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <filesystem>
#include <optional>

namespace ovistra {

// Loads the dialog illustrations by name ("<name>.png") and keeps every successful load for
// the life of the loader. A name that is missing or unreadable is looked for again next time.
class IllustrationLoader {
public:
    // `imagesDir` is the resources' image folder. `fallbackDir`, used only when `imagesDir`
    // has no such file, is for developer builds run from a source checkout.
    explicit IllustrationLoader(std::filesystem::path imagesDir,
                                std::optional<std::filesystem::path> fallbackDir = std::nullopt);

    // A null image when there is none.
    QImage load(const QString& name);

    // The loader of the running application.
    static IllustrationLoader& shared();

private:
    std::filesystem::path imagesDir_;
    std::optional<std::filesystem::path> fallbackDir_;
    QHash<QString, QImage> cache_;
};

}  // namespace ovistra
