/*
 * Turns a picture name into an image, trying the cache, then the resources and then an optional
 * second folder. shared() builds one loader on first use, and only developer builds give it that
 * second folder.
 */
#include "ui/dialogs/IllustrationLoader.h"

#include "platform/ResourcePaths.h"

namespace ovistra {

IllustrationLoader::IllustrationLoader(std::filesystem::path imagesDir,
                                       std::optional<std::filesystem::path> fallbackDir)
    : imagesDir_(std::move(imagesDir)), fallbackDir_(std::move(fallbackDir)) {}

QImage IllustrationLoader::load(const QString& name) {
    if (auto it = cache_.constFind(name); it != cache_.constEnd()) {
        return *it;
    }
    // Only plain names: a name never reaches outside the image folders.
    if (name.isEmpty() || name.contains('/') || name.contains('\\') || name.startsWith('.')) {
        return {};
    }
    const std::string file = name.toStdString() + ".png";
    // With an error code exists() does not throw; a failed check counts as absent and leads to the
    // fallback.
    std::error_code ec;
    std::filesystem::path path = imagesDir_ / file;
    // A file present in the resources is the one: an unreadable one does not fall back.
    if (!std::filesystem::exists(path, ec)) {
        if (!fallbackDir_) {
            return {};
        }
        path = *fallbackDir_ / file;
    }
    QImage image(QString::fromStdString(path.string()));
    // Failures stay out of the cache, so a file added later is still found.
    if (!image.isNull()) {
        cache_.insert(name, image);
    }
    return image;
}

IllustrationLoader& IllustrationLoader::shared() {
    static IllustrationLoader loader = [] {
        std::optional<std::filesystem::path> fallback;
#ifdef OVISTRA_DEVELOPER_BUILD
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        if (!ec) {
            // Run from /src/build, this gives /src/assets/images.
            fallback = cwd.parent_path() / "assets" / "images";
        }
#endif
        return IllustrationLoader(platform::resourcePath("assets/images"), fallback);
    }();
    return loader;
}

}  // namespace ovistra
