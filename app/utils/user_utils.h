// The display name the sidebar, the vault header and the profile page show for an e-mail address.
#pragma once

#include <QString>

namespace app {

class UserUtils {
public:
    UserUtils() = delete;

    // The local part of `email` (all of it when there is no "@"), its ".", "_" and "-" read as
    // blanks, each word capitalised, the words joined by single blanks; "User" when that leaves
    // no word. Never empty.
    static QString extractNameFromEmail(const QString& email);

    // Up to two letters for an avatar: the first characters of the first two words (blanks
    // separate words; empty words are skipped, so a leading blank or two blanks in a row never
    // make an empty initial), upper-cased; "U" when there is no word.
    static QString initials(const QString& name);
};

}  // namespace app
