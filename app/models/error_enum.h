// The account server's status codes with their message texts. The profile page uses them to
// describe a failed reply in its log.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <span>

namespace app {

class ErrorEnum {
public:
    std::int64_t status() const { return status_; }
    QString msg() const { return msg_.toString(); }

    // "ErrorEnum(status: 404, msg: 数据不存在！)"
    QString toString() const;

    // The whole table in its fixed order; it is built in and never changes at run time.
    static std::span<const ErrorEnum> values();

    // The first entry with `status`; none for a code the table does not know.
    static std::optional<ErrorEnum> of(std::int64_t status);

    friend bool operator==(const ErrorEnum& a, const ErrorEnum& b) {
        return a.status_ == b.status_ && a.msg_ == b.msg_;
    }

private:
    constexpr ErrorEnum(std::int64_t status, QStringView msg) : status_(status), msg_(msg) {}

    std::int64_t status_;
    QStringView msg_;
};

}  // namespace app
