/*
 * Holds the table of status codes and texts in static storage and looks codes up in it. A lookup
 * walks the table from the front and hands back a copy of the entry. Such a copy stays valid for
 * the whole run, because its text is a view of a string literal rather than of memory the entry
 * owns.
 */
#include "models/error_enum.h"

#include <array>

namespace app {

// The array size must equal the number of entries. One entry too many does not compile, and
// neither does one too few, since the class has no default constructor to fill the gap. Adding a
// code therefore means raising the size as well.
std::span<const ErrorEnum> ErrorEnum::values() {
    // The texts are the server's own, punctuation included; 20001 and 20005 share one text.
    static constexpr std::array<ErrorEnum, 41> kTable{{
        ErrorEnum(200, u"success"),
        ErrorEnum(400, u"错误请求，参数错误！"),
        ErrorEnum(404, u"数据不存在！"),
        ErrorEnum(406, u"错误请求，内容非法！"),
        ErrorEnum(500, u"系统错误"),
        ErrorEnum(10000, u"没有足够余额"),
        ErrorEnum(10001, u"交易不存在！"),
        ErrorEnum(10002, u"交易双花！"),
        ErrorEnum(10003, u"数据已经存在！"),
        ErrorEnum(10004, u"已经被广播！"),
        ErrorEnum(11000, u"节点类型非法！"),
        ErrorEnum(11001, u"地址不存在！"),
        ErrorEnum(11002, u"钱包数据超限！"),
        ErrorEnum(20000, u"用户未登录"),
        ErrorEnum(20001, u"用户名和/或密码不正确！"),
        ErrorEnum(20002, u"用户token过期！"),
        ErrorEnum(20003, u"用户名称为空！"),
        ErrorEnum(20004, u"用户名已占用！"),
        ErrorEnum(20005, u"用户名和/或密码不正确！"),
        ErrorEnum(20006, u"用户验证码错误！"),
        ErrorEnum(20007, u"用户两次密码输入不一致！"),
        ErrorEnum(20008, u"密码长度大于或等于8，小于64！"),
        ErrorEnum(20009, u"用户验证码不存在！"),
        ErrorEnum(20010, u"用户验证码已经过期！"),
        ErrorEnum(20011, u"密码长度大于或等于6，小于64！"),
        ErrorEnum(20012,
                  u"用户密码不是强密码，强密码必须包含数字，大小写字母以及特殊字符组成，长度不小于8"
                  u"个字符。"),
        ErrorEnum(20013, u"用户账号由于异常操作，已冻结！"),
        ErrorEnum(20014, u"用户账号已经注销，不能再注册！"),
        ErrorEnum(20015, u"用户连续登录失败5次，账号被锁定，请明天再试！"),
        ErrorEnum(20016, u"用户尝试用相同密码登录多次，请明天再试！"),
        ErrorEnum(20017, u"用户不存在！"),
        ErrorEnum(20018, u"用户支付密码不正确！"),
        ErrorEnum(20019, u"用户支付密码未设定！"),
        ErrorEnum(20020, u"用户重置密码，验证码错误次数过多，账号被锁定，明天再试！"),
        ErrorEnum(20021, u"Old password is incorrect"),
        ErrorEnum(20022, u"New password cannot be same as old password"),
        ErrorEnum(20023, u"Too many password change failures"),
        ErrorEnum(30000, u"用户点击过快！"),
        ErrorEnum(40000, u"矿产被人抢走了～，不要气馁，可以再试一下～"),
        ErrorEnum(40001, u"矿机不存在，请查看其它矿机数据～"),
        ErrorEnum(40002, u"矿机已经售出，请购买其他矿机～"),
    }};
    // The span refers to the static array, so nothing is copied and callers may keep it.
    return kTable;
}

// For 404 the loop passes 200 and 400 and returns the third entry; 201 matches nothing and gives
// no value. Success has an entry too, so a found entry does not by itself mean that the request
// failed.
std::optional<ErrorEnum> ErrorEnum::of(std::int64_t status) {
    for (const ErrorEnum& entry : values()) {
        if (entry.status_ == status) {
            return entry;
        }
    }
    return std::nullopt;
}

// The number is written in decimal and the text goes in unquoted, as it stands in the table.
QString ErrorEnum::toString() const {
    return QStringLiteral("ErrorEnum(status: ") + QString::number(status_) +
           QStringLiteral(", msg: ") + msg_.toString() + QStringLiteral(")");
}

}  // namespace app
