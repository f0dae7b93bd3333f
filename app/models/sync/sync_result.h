// The outcome of one sync exchange, on either side.
#pragma once

#include <QString>
#include <optional>

namespace app {

struct SyncResult {
    bool succeeded = false;
    int categoryCount = 0;  // categories of this installation's vault after the merge
    int entryCount = 0;     // entries of this installation's vault after the merge
    qint64 dataLength = 0;  // characters of the payload sent (sender) or received (receiver)
    std::optional<QString> errorMessage;

    static SyncResult failure(QString message) {
        SyncResult result;
        result.errorMessage = std::move(message);
        return result;
    }
};

}  // namespace app
