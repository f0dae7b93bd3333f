// The secure store on the Secret Service, through QtKeychain.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "engine/export.h"
#include "secure_storage/secure_storage_backend.h"
#include "secure_storage/unlock_prompts.h"

namespace QKeychain {
class Job;
}

namespace secure_storage {

// The keychain service the entries are filed under. Installations with their own data folder
// (XDG_DATA_HOME) get their own service, so keys stay with the data they protect; a relative
// folder is taken from `workingDirectory`, as the toolkit does when it locates the data.
BRANTHOLM_EXPORT QString SecureStorageServiceName(const QString& xdgDataHome,
                                                  const QString& workingDirectory);

// The service name for this process's environment.
BRANTHOLM_EXPORT QString SecureStorageServiceNameFromEnvironment();

// Exported (like the two names above) for the plugin's own tests, which drive it directly.
// A value in a locked keyring is asked for by the rule of UnlockPrompts: a dismissed or refused
// prompt answers kLocked, never kNotFound.
class BRANTHOLM_EXPORT KeychainBackend : public SecureStorageBackend {
public:
    explicit KeychainBackend(QString service);

    void Read(const std::string& key, StoreCallback done) override;
    void Write(const std::string& key, const std::string& value, StoreCallback done) override;
    void Delete(const std::string& key, StoreCallback done) override;

    const QString& service() const { return service_; }

private:
    void Start(std::function<QKeychain::Job*()> makeJob, const std::string& key, bool writing,
               StoreCallback done);

    QString service_;
    std::shared_ptr<UnlockPrompts> prompts_;
};

}  // namespace secure_storage
