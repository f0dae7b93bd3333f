// Where the engine finds the module and its assets, and what the module is started with.
#pragma once

#include <string>
#include <vector>

#include "engine/export.h"

namespace engine {

class BRANTHOLM_EXPORT Project {
public:
    // `dataFolder` is resolved against `executableDir` unless it is absolute; the working
    // directory is never consulted.
    Project(const std::string& executableDir, const std::string& dataFolder);

    const std::string& dataPath() const { return dataPath_; }
    const std::string& assetPath() const { return assetPath_; }
    // The ICU data path is accepted for the embedding's sake; the toolkit uses the system's ICU,
    // so no file is required there.
    const std::string& icuDataPath() const { return icuDataPath_; }
    const std::string& modulePath() const { return modulePath_; }

    void setEntryArguments(std::vector<std::string> args) { entryArguments_ = std::move(args); }
    const std::vector<std::string>& entryArguments() const { return entryArguments_; }

    // Why this copy of the program must not start (another copy holds its data, its runtime
    // folder is not safe): the module then shows this reason and touches none of the user's
    // data. Empty for a normal start.
    void setStartupRefusal(std::string reason) { startupRefusal_ = std::move(reason); }
    const std::string& startupRefusal() const { return startupRefusal_; }

    static constexpr const char* kAssetFolderName = "assets";
    static constexpr const char* kIcuDataFileName = "icudtl.dat";
    static constexpr const char* kModuleFileName = "app.so";

private:
    std::string dataPath_;
    std::string assetPath_;
    std::string icuDataPath_;
    std::string modulePath_;
    std::vector<std::string> entryArguments_;
    std::string startupRefusal_;
};

}  // namespace engine
