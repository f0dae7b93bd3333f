/*
 * Builds the data folder path and the asset, ICU data and module paths beneath it.
 */
#include "engine/project.h"

namespace engine {

namespace {
std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) {
        return name;
    }
    if (dir.back() == '/') {
        return dir + name;
    }
    return dir + "/" + name;
}
}  // namespace

Project::Project(const std::string& executableDir, const std::string& dataFolder) {
    // An absolute folder is used as given; otherwise "/opt/app" and "data" give "/opt/app/data".
    dataPath_ = (!dataFolder.empty() && dataFolder.front() == '/')
                    ? dataFolder
                    : Join(executableDir, dataFolder);
    assetPath_ = Join(dataPath_, kAssetFolderName);
    icuDataPath_ = Join(dataPath_, kIcuDataFileName);
    modulePath_ = Join(dataPath_, kModuleFileName);
}

}  // namespace engine
