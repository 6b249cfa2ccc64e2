// This program links the library's objects into itself, so the lookup of the
// library's folder would find the program's: point it at the build's lib/,
// where the library's bundle (fonts, key material, engines) stands.
#include "core/utils/asset_bundle.h"

namespace {

[[maybe_unused]] const bool kLibraryFolderSet = [] {
    velmorant::AssetBundle::setLibraryFolder(QStringLiteral(VELMORANT_BUILD_DIR "/lib"));
    return true;
}();

} // namespace
